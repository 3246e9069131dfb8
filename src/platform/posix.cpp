#include "platform/platform.hpp"

#include <VolarinHelper/Exceptions.hpp>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace VolarinHelper::detail::platform {

const char* const scanner_library_name = "libvlxVolarin.so";

void UniqueLibrary::reset() noexcept
{
    if (m_module != nullptr) {
        dlclose(std::exchange(m_module, nullptr));
    }
}

UniqueLibrary load_library(const char* fileName)
{
    // Local binding keeps the scanner library's symbols out of the application's namespace.
    void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        throw ScannerLibraryException(std::string("cannot load the scanner library ") + fileName + ": " +
                                      (reason != nullptr ? reason : "unknown reason"));
    }
    return UniqueLibrary(module);
}

void* find_function(const UniqueLibrary& library, const char* fileName, const char* functionName)
{
    dlerror();
    void* address = dlsym(library.get(), functionName);
    if (address == nullptr) {
        const char* reason = dlerror();
        throw ScannerLibraryException(std::string("the scanner library ") + fileName + " lacks the function " +
                                      functionName + (reason != nullptr ? std::string(": ") + reason : ""));
    }
    return address;
}

std::uint32_t last_error() noexcept
{
    return static_cast<std::uint32_t>(errno);
}

std::string describe_error(std::uint32_t code)
{
    // The GNU strerror_r returns its text, which may or may not live in the buffer.
    char buffer[256] = {};
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) {
        return {};
    }
    return text;
}

std::unique_ptr<char[]> to_narrow(std::string_view text)
{
    // UTF-8 is the narrow encoding here: the bytes go over as they are.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace VolarinHelper::detail::platform
