// Which scanner library answers: the maker's, found by the operating system's own search, or
// the simulator, only when asked for.
#pragma once

#include <VolarinHelper/Export.hpp>

#include <filesystem>
#include <string>

namespace VolarinHelper {

struct ScannerLibraryInfo {
    std::string Path;         // the file the loader loaded
    bool IsSimulator = false; // told by the library itself, not by its name

    friend bool operator==(const ScannerLibraryInfo&, const ScannerLibraryInfo&) = default;
};

// The choice of the scanner library, made at most once per process and before the first call
// that needs it. Without a choice, the VOLARINHELPER_SCANNER_LIBRARY environment variable
// ("simulator" or a file path) decides, and without it the loader's own search for the maker's
// libvlxVolarin.so (vlxVolarin.dll) does: the simulator is never found by chance.
class VOLARINHELPER_API ScannerLibrary {
public:
    ScannerLibrary() = delete;

    // The simulator installed with this library, found relative to this library's own file.
    static void UseSimulator();
    // This file. Throws ScannerLibraryException when it cannot be loaded.
    static void Use(const std::filesystem::path& file);
    // The library that answers, loading it if not yet loaded.
    [[nodiscard]] static ScannerLibraryInfo get_Loaded();
};

} // namespace VolarinHelper
