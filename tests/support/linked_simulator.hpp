// The simulator a program links for its vlxsim control functions, chosen as its scanner
// library too, so that the binding and the program's scripting reach the same simulated scanner.
#pragma once

#include <VolarinHelper/ScannerLibrary.hpp>

#include <vlxsim.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <string>

namespace volarin_test {

// The file of the module that vlxsimReset lives in.
inline std::filesystem::path linked_simulator_file()
{
    const auto* const address = reinterpret_cast<const void*>(&vlxsimReset);
#if defined(_WIN32)
    HMODULE module = nullptr;
    std::wstring path(32768, L'\0');
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        throw std::runtime_error("cannot find the module of the linked simulator");
    }
    path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
    return path;
#else
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error("cannot find the file of the linked simulator");
    }
    return info.dli_fname;
#endif
}

inline void use_linked_simulator()
{
    VolarinHelper::ScannerLibrary::Use(linked_simulator_file());
}

} // namespace volarin_test
