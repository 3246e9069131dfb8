#include "platform/platform.hpp"

#include <VolarinHelper/Exceptions.hpp>

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace VolarinHelper::detail::platform {

const char* const scanner_library_name = "libvlxVolarin.so";
const char* const scanner_library_search =
    "LD_LIBRARY_PATH, the loader cache (ldconfig) and the system library folders";
const char* const simulator_place_hint =
    ", the folder VolarinHelper beside the library's own: install VolarinHelper's Simulator component "
    "(the vlxvolarin-simulator package)";

namespace {

// Any object of this library: its address tells dladdr which file the library was loaded from.
const char own_address_marker = 0;

UniqueLibrary open_library(const char* fileName, const std::string& shownName)
{
    // Local binding keeps the scanner library's symbols out of the application's namespace.
    void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        throw ScannerLibraryException("cannot load the scanner library " + shownName + ": " +
                                      (reason != nullptr ? reason : "unknown reason"));
    }
    return UniqueLibrary(module);
}

} // namespace

void UniqueLibrary::reset() noexcept
{
    if (m_module != nullptr) {
        dlclose(std::exchange(m_module, nullptr));
    }
}

UniqueLibrary load_library(const char* fileName)
{
    return open_library(fileName, fileName);
}

UniqueLibrary load_library_file(const std::filesystem::path& file)
{
    // A name with a slash is never searched for; an absolute one cannot depend on the current folder.
    return open_library(std::filesystem::absolute(file).c_str(), file.string());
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

void* find_optional_function(const UniqueLibrary& library, const char* functionName) noexcept
{
    void* address = dlsym(library.get(), functionName);
    dlerror();
    return address;
}

std::filesystem::path loaded_file(const UniqueLibrary& library)
{
    const link_map* map = nullptr;
    if (dlinfo(library.get(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        const char* reason = dlerror();
        throw ScannerLibraryException(std::string("cannot tell which file the scanner library was loaded from: ") +
                                      (reason != nullptr ? reason : "unknown reason"));
    }
    return std::filesystem::absolute(map->l_name).lexically_normal();
}

std::filesystem::path own_file()
{
    Dl_info info{};
    if (dladdr(&own_address_marker, &info) == 0 || info.dli_fname == nullptr) {
        throw ScannerLibraryException("cannot tell which file VolarinHelper was loaded from");
    }
    return std::filesystem::absolute(info.dli_fname).lexically_normal();
}

std::optional<std::string> environment_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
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
