// What differs between the operating systems: loading a library, the thread's last-error
// value, its description, the narrow encoding of file names, and type names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace VolarinHelper::detail::platform {

// The file name the OS loader is asked for.
extern const char* const scanner_library_name;

// Where the loader's own search for scanner_library_name looks, for messages.
extern const char* const scanner_library_search;

// Where the simulated scanner library is installed and how it gets beside a program, for the
// message when it is missing; it begins with "; " or ", ".
extern const char* const simulator_place_hint;

// A loaded library, unloaded exactly once when its owner goes.
class UniqueLibrary {
public:
    UniqueLibrary() = default;
    explicit UniqueLibrary(void* module) noexcept : m_module(module) {}
    UniqueLibrary(UniqueLibrary&& other) noexcept : m_module(std::exchange(other.m_module, nullptr)) {}
    UniqueLibrary& operator=(UniqueLibrary&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_module = std::exchange(other.m_module, nullptr);
        }
        return *this;
    }
    UniqueLibrary(const UniqueLibrary&) = delete;
    UniqueLibrary& operator=(const UniqueLibrary&) = delete;
    ~UniqueLibrary() { reset(); }

    [[nodiscard]] void* get() const noexcept { return m_module; }
    [[nodiscard]] explicit operator bool() const noexcept { return m_module != nullptr; }
    void reset() noexcept;

private:
    void* m_module = nullptr;
};

// Loads the library by name through the loader's own search path; throws
// ScannerLibraryException naming the file and the loader's reason.
[[nodiscard]] UniqueLibrary load_library(const char* fileName);

// Loads exactly this file, with no search; throws ScannerLibraryException naming it and the
// loader's reason.
[[nodiscard]] UniqueLibrary load_library_file(const std::filesystem::path& file);

// The address of an exported function; throws ScannerLibraryException naming it.
[[nodiscard]] void* find_function(const UniqueLibrary& library, const char* fileName, const char* functionName);

// The address of an exported function, or nullptr where the library lacks it.
[[nodiscard]] void* find_optional_function(const UniqueLibrary& library, const char* functionName) noexcept;

// The file the loader actually loaded for `library`.
[[nodiscard]] std::filesystem::path loaded_file(const UniqueLibrary& library);

// The file of this library itself (VolarinHelper's shared library, or the program it is
// linked into).
[[nodiscard]] std::filesystem::path own_file();

// An environment variable's value in UTF-8, or nullopt where it is not set.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

// The calling thread's last-error value, all 32 bits.
[[nodiscard]] std::uint32_t last_error() noexcept;

// The system's own description of an error code, or "" where it has none.
[[nodiscard]] std::string describe_error(std::uint32_t code);

// A new NUL-terminated copy of a UTF-8 text in the system's narrow encoding.
[[nodiscard]] std::unique_ptr<char[]> to_narrow(std::string_view text);

// The fully qualified name of a type, its parts joined by ".".
[[nodiscard]] std::string type_name(const std::type_info& type);

} // namespace VolarinHelper::detail::platform
