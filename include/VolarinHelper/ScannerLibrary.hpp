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
/// Use() and UseSimulator() load the chosen file at once. Making the choice that loaded the
/// library again does nothing; any other choice once a library is loaded throws
/// InvalidOperationException. A choice that fails to load leaves the choice open.
///
/// Without a choice in code, the `VOLARINHELPER_SCANNER_LIBRARY` environment variable decides,
/// read when the library is first needed: `simulator` for UseSimulator(), or the absolute path of
/// a file for Use(). Any other value (empty, a relative path) makes every call that needs the
/// library throw ScannerLibraryException naming the variable. Without the variable, only the
/// loader's own search for the maker's `libvlxVolarin.so` (`LD_LIBRARY_PATH`, the loader cache,
/// the system folders) or `vlxVolarin.dll` (the application's folder, the system folders) is
/// made: the simulator is never found by chance. An application's tests may link the CMake
/// target `VolarinHelper::Simulator`, which calls UseSimulator() before `main`.
///
/// Thread-safe: a choice and a first call racing on other threads load one library, once.
class VOLARINHELPER_API ScannerLibrary {
public:
    ScannerLibrary() = delete;

    /// @brief Chooses the simulator installed with this library and loads it.
    ///
    /// It is found relative to this library's own file: in `VolarinHelper/` beside
    /// `libVolarinHelper.so`, or in `lib/VolarinHelper/` beside the `bin/` that holds
    /// `VolarinHelper.dll`, in an installation and in the build tree alike.
    /// @throws ScannerLibraryException the simulator cannot be loaded (not installed).
    /// @throws InvalidOperationException another library is loaded already.
    static void UseSimulator();
    /// @brief Chooses this file and loads it; no search is made for it.
    /// @param file The scanner library to load; a relative path is taken from the current folder.
    /// @throws ArgumentException `file` is empty (parameter name "file").
    /// @throws ScannerLibraryException it cannot be loaded, or lacks a function of the scanner library.
    /// @throws InvalidOperationException another library is loaded already.
    static void Use(const std::filesystem::path& file);
    /// @brief The library that answers, loading it if not yet loaded.
    /// @return The file the loader loaded, and whether it is the simulator: the simulator says so
    ///         itself, a maker's library does not, whatever the file's name.
    /// @throws ScannerLibraryException no scanner library can be loaded; the message names what
    ///         was searched and the ways to choose the simulator.
    [[nodiscard]] static ScannerLibraryInfo get_Loaded();
};

} // namespace VolarinHelper
