// The binding to the scanner library: every function resolved once, at the first use.
#pragma once

#include <VolarinHelper/ScannerLibrary.hpp>

#include "scanner/vlxVolarin.h"

#include <atomic>
#include <filesystem>

namespace VolarinHelper::detail {

struct ScannerFunctions {
#define VLXVOLARIN_POINTER(returnType, name, parameters) returnType(VLXAPI* name) parameters = nullptr;
    VLXVOLARIN_FUNCTIONS(VLXVOLARIN_POINTER)
#undef VLXVOLARIN_POINTER
};

// Set once the library is loaded; read without a lock by every call after that.
extern std::atomic<const ScannerFunctions*> loaded_scanner;

// Loads the library the environment chooses, or else the one the loader's own search finds, and
// resolves every function, thread-safe, once; a failed load throws ScannerLibraryException and
// is tried again by the next call.
[[nodiscard]] const ScannerFunctions& load_scanner();

// Loads exactly `file` as the scanner library. Choosing the file that is loaded already does
// nothing; once another library is loaded, throws InvalidOperationException.
void choose_scanner(const std::filesystem::path& file);

// The simulator installed with this library.
[[nodiscard]] std::filesystem::path installed_simulator();

// Which library answers, loading it first where none is loaded yet.
[[nodiscard]] ScannerLibraryInfo loaded_scanner_info();

// The resolved functions. Inline, so that an operation pays one load for them, not a call.
[[nodiscard]] inline const ScannerFunctions& scanner()
{
    const ScannerFunctions* const functions = loaded_scanner.load(std::memory_order_acquire);
    return functions != nullptr ? *functions : load_scanner();
}

} // namespace VolarinHelper::detail
