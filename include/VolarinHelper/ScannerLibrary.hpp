// Which scanner library answers: the maker's, found by the operating system's own search, or
// the simulator, only when asked for.
#pragma once

#include <VolarinHelper/Export.hpp>

#include <filesystem>
#include <string>

namespace VolarinHelper {

/// @brief The scanner library that answers, as ScannerLibrary::get_Loaded() reports it.
struct ScannerLibraryInfo {
    std::string Path;         ///< The file the loader loaded.
    bool IsSimulator = false; ///< Told by the library itself, not by its name.

    /// @brief Equal when both fields are.
    friend bool operator==(const ScannerLibraryInfo&, const ScannerLibraryInfo&) = default;
};

/// @brief The choice of the scanner library, made at most once per process and before the first
///        call that needs it.
///
/// Without a choice, the `VOLARINHELPER_SCANNER_LIBRARY` environment variable ("simulator" or a
/// file path) decides, and without it the loader's own search for the maker's
/// `libvlxVolarin.so` (`vlxVolarin.dll`) does: the simulator is never found by chance.
class VOLARINHELPER_API ScannerLibrary {
public:
    ScannerLibrary() = delete;

    /// @brief Chooses the simulator installed with this library, found relative to this library's
    ///        own file.
    static void UseSimulator();
    /// @brief Chooses this file.
    /// @param file The scanner library to load.
    /// @throws ScannerLibraryException it cannot be loaded.
    static void Use(const std::filesystem::path& file);
    /// @brief The library that answers, loading it if not yet loaded.
    /// @return Its file and whether it is the simulator.
    /// @throws ScannerLibraryException no scanner library can be loaded.
    [[nodiscard]] static ScannerLibraryInfo get_Loaded();
};

} // namespace VolarinHelper
