#include "platform/platform.hpp"

#include <VolarinHelper/Exceptions.hpp>

#include <windows.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

namespace VolarinHelper::detail::platform {

namespace {

// UTF-16 to UTF-8, for the system's messages.
std::string to_utf8(const wchar_t* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
    return converted;
}

// UTF-8 to UTF-16; invalid UTF-8 comes through as U+FFFD.
std::wstring to_utf16(std::string_view text)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::bad_alloc();
    }
    const int length = static_cast<int>(text.size());
    if (length == 0) {
        return {};
    }
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
    return wide;
}

// One "?" for each character an ANSI code page lacks where the conversion would not give
// exactly one: a character beyond the basic plane (two UTF-16 units, so two "?") and, in a
// UTF-8 code page, invalid input (U+FFFD, which that code page holds).
std::wstring mark_unrepresentable(std::wstring text, bool utf8_code_page)
{
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        wchar_t character = text[at];
        if (utf8_code_page) {
            if (character == 0xFFFD) {
                character = L'?';
            }
        } else if (IS_HIGH_SURROGATE(character) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])) {
            character = L'?';
            ++at;
        }
        text[kept++] = character;
    }
    text.resize(kept);
    return text;
}

std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The system's reason for a failed load, or the bare code where it has no text for it.
std::string loader_reason(DWORD code)
{
    std::string reason = describe_error(code);
    return reason.empty() ? "error " + std::to_string(code) : reason + " (error " + std::to_string(code) + ")";
}

// Any object of this library: its address tells which module the library is.
const char own_address_marker = 0;

// A module's file, however long its path.
std::filesystem::path module_file(HMODULE module)
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw ScannerLibraryException("cannot tell which file a module was loaded from: " +
                                          loader_reason(GetLastError()));
        }
        if (length < path.size()) {
            return std::filesystem::path(std::wstring(path.data(), length));
        }
        path.resize(path.size() * 2);
    }
}

// The machine a DLL's PE header names, or 0 where the file is no PE image.
WORD pe_machine(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    constexpr std::streamoff pe_offset_field = 0x3C;
    char dos_magic[2] = {};
    std::uint32_t pe_offset = 0;
    char signature[4] = {};
    WORD machine = 0;
    in.read(dos_magic, sizeof dos_magic);
    in.seekg(pe_offset_field);
    in.read(reinterpret_cast<char*>(&pe_offset), sizeof pe_offset);
    in.seekg(pe_offset);
    in.read(signature, sizeof signature);
    in.read(reinterpret_cast<char*>(&machine), sizeof machine);
    if (!in || dos_magic[0] != 'M' || dos_magic[1] != 'Z' || std::memcmp(signature, "PE\0\0", 4) != 0) {
        return 0;
    }
    return machine;
}

const char* machine_name(WORD machine)
{
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "32-bit x86";
    case IMAGE_FILE_MACHINE_AMD64:
        return "64-bit x64";
    case IMAGE_FILE_MACHINE_ARM64:
        return "64-bit ARM";
    default:
        return "another machine's";
    }
}

// The system says only "Bad EXE format for %1" for a DLL of the other bitness or a damaged file:
// say which it is, naming the file.
std::string bad_format_reason(const std::filesystem::path& file)
{
#if defined(_WIN64)
    const char* const own = "64-bit";
#else
    const char* const own = "32-bit";
#endif
    const WORD machine = pe_machine(file);
    if (machine == 0) {
        return utf8_of(file) + " is not a DLL (error 193)";
    }
    return utf8_of(file) + " is a " + machine_name(machine) + " DLL, and this program is " + own +
           ": a program loads only DLLs of its own bitness (error 193)";
}

// Where the loader's search would have found `name`: the program's folder first, then System32.
std::filesystem::path searched_file(const std::wstring& name)
{
    const std::filesystem::path beside_program = module_file(nullptr).parent_path() / name;
    if (std::filesystem::exists(beside_program)) {
        return beside_program;
    }
    std::vector<wchar_t> system(MAX_PATH);
    const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    return std::filesystem::path(std::wstring(system.data(), length)) / name;
}

UniqueLibrary open_library(const std::wstring& file, DWORD flags, const std::string& shownName)
{
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, flags);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        const std::filesystem::path path(file);
        const std::filesystem::path found = path.is_absolute() ? path : searched_file(file);
        // A search may also pass over a DLL of the other bitness and then report it not found.
        const bool unloadable_file =
            code == ERROR_BAD_EXE_FORMAT || (code == ERROR_MOD_NOT_FOUND && std::filesystem::exists(found));
        const std::string reason = unloadable_file ? bad_format_reason(found) : loader_reason(code);
        throw ScannerLibraryException("cannot load the scanner library " + shownName + ": " + reason);
    }
    return UniqueLibrary(module);
}

} // namespace

const char* const scanner_library_name = "vlxVolarin.dll";
const char* const scanner_library_search = "the application's folder and the system folders";
const char* const simulator_place_hint =
    ", the folder VolarinHelper beside VolarinHelper.dll: copy it there with the DLLs (the Simulator component's "
    "bin\\VolarinHelper\\vlxVolarin.dll; CMake's volarinhelper_copy_runtime(TARGET SIMULATOR) does)";

void UniqueLibrary::reset() noexcept
{
    if (m_module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(std::exchange(m_module, nullptr)));
    }
}

UniqueLibrary load_library(const char* fileName)
{
    // The executable's folder, System32 and the folders the application added: never the
    // current folder or PATH, so that a DLL planted there is not picked up.
    return open_library(to_utf16(fileName), LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, fileName);
}

UniqueLibrary load_library_file(const std::filesystem::path& file)
{
    // A full path is never searched for; the DLL's own folder serves the DLLs it depends on.
    return open_library(std::filesystem::absolute(file).wstring(),
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, utf8_of(file));
}

void* find_function(const UniqueLibrary& library, const char* fileName, const char* functionName)
{
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library.get()), functionName);
    if (address == nullptr) {
        const DWORD code = GetLastError();
        throw ScannerLibraryException(std::string("the scanner library ") + fileName + " lacks the function " +
                                      functionName + ": " + loader_reason(code));
    }
    // A function pointer travels as void*: the binding casts it back to its own type.
    return reinterpret_cast<void*>(address);
}

void* find_optional_function(const UniqueLibrary& library, const char* functionName) noexcept
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.get()), functionName));
}

std::filesystem::path loaded_file(const UniqueLibrary& library)
{
    return module_file(static_cast<HMODULE>(library.get()));
}

std::filesystem::path own_file()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&own_address_marker), &module)) {
        throw ScannerLibraryException("cannot tell which file VolarinHelper was loaded from: " +
                                      loader_reason(GetLastError()));
    }
    return module_file(module);
}

std::optional<std::string> environment_variable(const char* name)
{
    const std::wstring wide_name = to_utf16(name);
    SetLastError(0);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        // An empty value is set: only ERROR_ENVVAR_NOT_FOUND means unset.
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>(std::string());
    }
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(size);
    return to_utf8(value.data(), static_cast<int>(value.size()));
}

std::uint32_t last_error() noexcept
{
    return GetLastError();
}

std::string describe_error(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::string text = to_utf8(buffer, static_cast<int>(length));
    LocalFree(buffer);
    // The system ends its messages with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::unique_ptr<char[]> to_narrow(std::string_view text)
{
    // No best-fit mapping: a look-alike ("A" for "Ā", "/" for a full-width slash) would name
    // another file. A UTF-8 code page takes neither setting, and lacks no character.
    const UINT code_page = GetACP();
    const bool utf8_code_page = code_page == CP_UTF8;
    const DWORD flags = utf8_code_page ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const unrepresentable = utf8_code_page ? nullptr : "?";

    const std::wstring wide = mark_unrepresentable(to_utf16(text), utf8_code_page);
    const int wide_length = static_cast<int>(wide.size());
    const int narrow_length = wide.empty() ? 0
                                           : WideCharToMultiByte(code_page, flags, wide.data(), wide_length, nullptr, 0,
                                                                 unrepresentable, nullptr);
    auto narrow = std::make_unique<char[]>(static_cast<std::size_t>(narrow_length) + 1);
    if (narrow_length > 0) {
        WideCharToMultiByte(code_page, flags, wide.data(), wide_length, narrow.get(), narrow_length, unrepresentable,
                            nullptr);
    }
    narrow[static_cast<std::size_t>(narrow_length)] = '\0';
    return narrow;
}

} // namespace VolarinHelper::detail::platform
