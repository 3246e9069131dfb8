#include <VolarinHelper/Toolkit/Gallery.hpp>

#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>

#include "matching/cylinders.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <thread>
#include <utility>

namespace VolarinHelper::Toolkit {

namespace {

constexpr std::string_view record_extension = ".fmr";
constexpr std::string_view partial_extension = ".part";

// Below this many views a search runs on the calling thread alone.
constexpr std::size_t views_per_thread = 256;

struct Entry {
    std::vector<ByteArray> records; // One single-view record per view.
    std::vector<detail::Cylinders> cylinders;
};

void check_name(const std::string& name)
{
    if (name.empty() || name.size() > MaxGalleryNameLength) {
        throw ArgumentException("A gallery name must be 1 to " + std::to_string(MaxGalleryNameLength) + " bytes long.",
                                "name");
    }
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        throw ArgumentException("A gallery name must not hold control characters.", "name");
    }
}

bool kept_as_is(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Names Windows gives its devices in every folder, whatever the extension.
bool device_name(std::string_view escaped)
{
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    if (std::find(plain.begin(), plain.end(), escaped) != plain.end()) {
        return true;
    }
    return escaped.size() == 4 && (escaped.substr(0, 3) == "com" || escaped.substr(0, 3) == "lpt") &&
           escaped[3] >= '0' && escaped[3] <= '9';
}

void append_escaped(std::string& out, char c)
{
    static constexpr std::string_view digits = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The name back from a file name, or empty when the file name is not one that FileNameFor() gives.
std::string name_from_file_name(const std::string& file_name)
{
    if (file_name.size() <= record_extension.size() || !file_name.ends_with(record_extension)) {
        return {};
    }
    const std::string_view stem(file_name.data(), file_name.size() - record_extension.size());
    std::string name;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] != '%') {
            name += stem[i];
            continue;
        }
        const std::string hex(stem.substr(i + 1, 2));
        if (hex.size() != 2 || !std::all_of(hex.begin(), hex.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); })) {
            return {};
        }
        name += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    try {
        return Gallery::FileNameFor(name) == file_name ? name : std::string{};
    } catch (const ArgumentException&) {
        return {};
    }
}

// As UTF-8 on every system, where string() would fail on Windows for a name outside the code page.
std::string file_name_of(const std::filesystem::path& path)
{
    const std::u8string name = path.filename().u8string();
    return {name.begin(), name.end()};
}

ByteArray read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::filesystem::filesystem_error("cannot open the file", path,
                                                std::make_error_code(std::errc::io_error));
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const ByteArray& bytes)
{
    std::filesystem::path partial = path;
    partial += partial_extension;
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::filesystem::filesystem_error("cannot write the file", partial,
                                                    std::make_error_code(std::errc::io_error));
        }
    }
    std::filesystem::rename(partial, path);
}

} // namespace

struct Gallery::Entries {
    std::map<std::string, Entry> by_name;
};

Gallery::Gallery() : m_entries(std::make_unique<Entries>()) {}

Gallery::~Gallery() = default;

Gallery::Gallery(Gallery&& other) noexcept : m_entries(std::exchange(other.m_entries, std::make_unique<Entries>())) {}

Gallery& Gallery::operator=(Gallery&& other) noexcept
{
    if (this != &other) {
        m_entries = std::exchange(other.m_entries, std::make_unique<Entries>());
    }
    return *this;
}

std::string Gallery::FileNameFor(const std::string& name)
{
    check_name(name);
    std::string escaped;
    for (const char c : name) {
        if (kept_as_is(c)) {
            escaped += c;
        } else {
            append_escaped(escaped, c);
        }
    }
    if (device_name(escaped)) {
        const char first = escaped[0];
        escaped.erase(0, 1);
        std::string prefix;
        append_escaped(prefix, first);
        escaped.insert(0, prefix);
    }
    return escaped + std::string(record_extension);
}

void Gallery::Add(const std::string& name, const Template& view)
{
    check_name(name);
    const auto found = m_entries->by_name.find(name);
    if (found != m_entries->by_name.end()) {
        if (found->second.records.size() == MaxGalleryViews) {
            throw ArgumentException("The name holds " + std::to_string(MaxGalleryViews) + " views already.", "name");
        }
        const Template first = DecodeTemplate(found->second.records.front()).front();
        if (first.Width != view.Width || first.Height != view.Height || first.ResolutionPpi != view.ResolutionPpi) {
            throw ArgumentException("The view's size and resolution differ from the name's other views.", "view");
        }
    }
    ByteArray record;
    try {
        record = EncodeTemplate(view);
    } catch (const ArgumentException& error) {
        throw ArgumentException(error.what(), "view");
    }
    // Described as it will read back from the record, so that a loaded gallery scores the same.
    detail::Cylinders cylinders = detail::make_cylinders(DecodeTemplate(record).front());
    Entry& entry = m_entries->by_name[name];
    entry.records.push_back(std::move(record));
    entry.cylinders.push_back(std::move(cylinders));
}

bool Gallery::Remove(const std::string& name)
{
    return m_entries->by_name.erase(name) > 0;
}

bool Gallery::Contains(const std::string& name) const
{
    return m_entries->by_name.contains(name);
}

std::vector<std::string> Gallery::Names() const
{
    std::vector<std::string> names;
    names.reserve(m_entries->by_name.size());
    for (const auto& [name, entry] : m_entries->by_name) {
        names.push_back(name);
    }
    return names;
}

std::vector<Template> Gallery::Views(const std::string& name) const
{
    std::vector<Template> views;
    const auto found = m_entries->by_name.find(name);
    if (found != m_entries->by_name.end()) {
        for (const ByteArray& record : found->second.records) {
            views.push_back(DecodeTemplate(record).front());
        }
    }
    return views;
}

std::size_t Gallery::Count() const
{
    return m_entries->by_name.size();
}

std::size_t Gallery::MemoryUsage() const
{
    // A map node holds its key and value beside three pointers and a colour.
    constexpr std::size_t node = sizeof(std::pair<const std::string, Entry>) + 4 * sizeof(void*);
    std::size_t bytes = sizeof(Entries);
    for (const auto& [name, entry] : m_entries->by_name) {
        bytes += node + (name.size() > 15 ? name.capacity() + 1 : 0);
        bytes += entry.records.capacity() * sizeof(ByteArray) + entry.cylinders.capacity() * sizeof(detail::Cylinders);
        for (const ByteArray& record : entry.records) {
            bytes += record.capacity();
        }
        for (const detail::Cylinders& cylinders : entry.cylinders) {
            bytes += cylinders.cylinders.capacity() * sizeof(detail::Cylinder);
        }
    }
    return bytes;
}

std::vector<Candidate> Gallery::Identify(const Template& probe, double threshold) const
{
    const detail::Cylinders probe_cylinders = detail::make_cylinders(probe);
    std::vector<const std::pair<const std::string, Entry>*> entries;
    std::size_t views = 0;
    entries.reserve(m_entries->by_name.size());
    for (const auto& named : m_entries->by_name) {
        entries.push_back(&named);
        views += named.second.cylinders.size();
    }

    std::vector<double> best(entries.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto search = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            for (const detail::Cylinders& view : entries[i]->second.cylinders) {
                best[i] = std::max(best[i], detail::compare_cylinders(probe_cylinders, view));
            }
        }
    };
    const std::size_t threads =
        std::clamp<std::size_t>(views / views_per_thread, 1, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(search);
    }
    search();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (best[i] >= threshold) {
            candidates.push_back({entries[i]->first, best[i]});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& left, const Candidate& right) {
        return left.Score != right.Score ? left.Score > right.Score : left.Name < right.Name;
    });
    return candidates;
}

std::vector<Candidate> Gallery::Identify(const Template& probe) const
{
    return Identify(probe, ThresholdForFalseMatchRate(DefaultFalseMatchRate));
}

void Gallery::Save(const std::filesystem::path& folder) const
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, entry] : m_entries->by_name) {
        std::vector<Template> views;
        for (const ByteArray& record : entry.records) {
            views.push_back(DecodeTemplate(record).front());
        }
        write_file(folder / FileNameFor(name), EncodeTemplate(views));
    }
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string name = name_from_file_name(file_name_of(file.path()));
        if (!name.empty() && !Contains(name) && file.is_regular_file()) {
            std::filesystem::remove(file.path());
        }
    }
}

Gallery Gallery::Load(const std::filesystem::path& folder)
{
    Gallery gallery;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string file_name = file_name_of(file.path());
        if (!file_name.ends_with(record_extension)) {
            continue;
        }
        const std::string name = name_from_file_name(file_name);
        if (name.empty()) {
            throw InvalidDataException("The file name " + file_name + " is not a gallery name's.");
        }
        try {
            for (const Template& view : DecodeTemplate(read_file(file.path()))) {
                gallery.Add(name, view);
            }
        } catch (const InvalidDataException& error) {
            throw InvalidDataException(file_name + ": " + error.what());
        } catch (const ArgumentException& error) {
            throw InvalidDataException(file_name + ": " + error.what());
        }
    }
    return gallery;
}

} // namespace VolarinHelper::Toolkit
