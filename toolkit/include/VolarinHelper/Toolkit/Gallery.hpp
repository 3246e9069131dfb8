// A set of named fingerprint templates to search, kept in memory and saved to a folder.
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VolarinHelper::Toolkit {

/// The longest name a Gallery takes, in bytes: its file name stays within every file system's limit.
inline constexpr std::size_t MaxGalleryNameLength = 80;
/// The most views one name holds, as many as one finger's views in a minutiae record.
inline constexpr std::size_t MaxGalleryViews = 16;

/// @brief One name that Gallery::Identify() found.
struct Candidate {
    std::string Name; ///< The name.
    double Score = 0; ///< The score of its best view against the probe, as Compare gives it.

    /// @brief Equal when both fields are.
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

/// @brief Named fingerprint templates, searched all at once.
///
/// A name (a person's finger, say) holds one or more views, captures of the same finger. Each
/// view is kept as its ISO/IEC 19794-2:2005 record, with its minutiae's descriptors built once
/// when it is added, so that a search compares them only. Reading members (Identify() among
/// them) may run on many threads at once while no thread changes the gallery; Add() and Remove()
/// need it to themselves.
///
/// Names are 1 to #MaxGalleryNameLength bytes (UTF-8 as it comes) without control characters.
/// Save() writes each name to a file of its own, whose name FileNameFor() derives: ASCII letters
/// (lower case), digits, '-' and '_' stand as they are and every other byte becomes %XX (its value
/// in upper-case hexadecimal), so that no separator, dot, control character, upper-case letter
/// (which would collide on a file system that ignores case) or non-ASCII byte reaches the file
/// system; a name that would read as a Windows device (con, nul, com1, ...) has its first letter
/// escaped too. The mapping is one to one, so Load() reads the names back from the file names.
class VOLARINHELPER_TOOLKIT_API Gallery {
public:
    /// @brief An empty gallery.
    Gallery();
    /// @brief Releases the templates.
    ~Gallery();
    /// @brief Takes another gallery's templates, leaving it empty.
    Gallery(Gallery&&) noexcept;
    /// @brief Takes another gallery's templates, leaving it empty.
    /// @return This gallery.
    Gallery& operator=(Gallery&&) noexcept;
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    /// @brief Adds a view to a name, creating the name if it is new.
    /// @param name The name, as above.
    /// @param view A template that EncodeTemplate() can write, of the same Width, Height and
    ///        ResolutionPpi as the name's other views (the name's record holds one geometry). Its
    ///        angles are kept to the record's precision, 1.40625 degrees.
    /// @throws ArgumentException the name is empty, too long or holds a control character
    ///         (parameter name "name"), or the name holds #MaxGalleryViews views already; the view
    ///         cannot be written or differs from the name's geometry (parameter name "view").
    void Add(const std::string& name, const Template& view);

    /// @brief Removes a name and all its views.
    /// @param name The name.
    /// @return false when the gallery did not hold it.
    bool Remove(const std::string& name);

    /// @brief Whether the gallery holds a name.
    /// @param name The name.
    /// @return true when it does.
    [[nodiscard]] bool Contains(const std::string& name) const;

    /// @brief The names, in byte order.
    /// @return A copy of each name.
    [[nodiscard]] std::vector<std::string> Names() const;

    /// @brief A name's views, as its record holds them.
    /// @param name The name.
    /// @return The views in the order they were added; empty for a name the gallery does not hold.
    [[nodiscard]] std::vector<Template> Views(const std::string& name) const;

    /// @brief How many names the gallery holds.
    /// @return The count of names, not of views.
    [[nodiscard]] std::size_t Count() const;

    /// @brief The memory the templates and their descriptors take.
    /// @return Bytes, the containers' own overhead included.
    [[nodiscard]] std::size_t MemoryUsage() const;

    /// @brief Compares a probe with every view, on all the machine's cores.
    /// @param probe The template to look for.
    /// @param threshold The least score a candidate needs.
    /// @return One candidate per name whose best view scores at or above the threshold, the best
    ///         first (equal scores by name).
    [[nodiscard]] std::vector<Candidate> Identify(const Template& probe, double threshold) const;

    /// @brief Identify(probe, threshold) at the threshold for #DefaultFalseMatchRate.
    /// @param probe The template to look for.
    /// @return The names that match, the best first.
    [[nodiscard]] std::vector<Candidate> Identify(const Template& probe) const;

    /// @brief Writes the gallery to a folder, one ISO/IEC 19794-2:2005 record per name.
    ///
    /// The folder is created if missing. Each file is written beside its place and renamed over
    /// it; record files of names the gallery no longer holds are removed, other files left alone.
    /// @param folder The folder.
    /// @throws std::filesystem::filesystem_error the folder or a file cannot be written.
    void Save(const std::filesystem::path& folder) const;

    /// @brief Reads a gallery that Save() wrote.
    /// @param folder The folder; files whose names do not end in ".fmr" are ignored.
    /// @return The gallery.
    /// @throws InvalidDataException a ".fmr" file's name is not one that FileNameFor() gives, or
    ///         its contents are no record Add() would take (the message names the file).
    /// @throws std::filesystem::filesystem_error the folder cannot be read.
    [[nodiscard]] static Gallery Load(const std::filesystem::path& folder);

    /// @brief The file name Save() gives a name's record.
    /// @param name A name, as above.
    /// @return The escaped name followed by ".fmr".
    /// @throws ArgumentException the name is not one a gallery takes (parameter name "name").
    [[nodiscard]] static std::string FileNameFor(const std::string& name);

private:
    struct Entries;
    std::unique_ptr<Entries> m_entries;
};

} // namespace VolarinHelper::Toolkit
