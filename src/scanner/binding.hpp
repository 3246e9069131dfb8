// The binding to the scanner library: every function resolved once, at the first use.
#pragma once

#include "scanner/vlxVolarin.h"

namespace VolarinHelper::detail {

struct ScannerFunctions {
#define VLXVOLARIN_POINTER(returnType, name, parameters) returnType(VLXAPI* name) parameters = nullptr;
    VLXVOLARIN_FUNCTIONS(VLXVOLARIN_POINTER)
#undef VLXVOLARIN_POINTER
};

// The resolved functions. The first call loads the library, thread-safe; a failed load throws
// ScannerLibraryException and is tried again by the next call.
[[nodiscard]] const ScannerFunctions& scanner();

} // namespace VolarinHelper::detail
