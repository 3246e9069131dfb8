#include "platform.hpp"

#include "terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

namespace volarin {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};

using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The file opened with no access, only to ask about it; null when it cannot be opened.
UniqueHandle open_to_query(const std::filesystem::path& path)
{
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

HANDLE console_input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

DWORD saved_console_mode = 0;
void (*hidden_input_previous_handler)(int) = SIG_DFL;

extern "C" void restore_echo_and_end(int signal_number)
{
    SetConsoleMode(console_input(), saved_console_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

bool stdin_is_terminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

bool stdout_is_terminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

bool stderr_is_terminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

HiddenInput::HiddenInput()
{
    GetConsoleMode(console_input(), &saved_console_mode);
    hidden_input_previous_handler = std::signal(SIGINT, restore_echo_and_end);
    SetConsoleMode(console_input(), saved_console_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

HiddenInput::~HiddenInput()
{
    SetConsoleMode(console_input(), saved_console_mode);
    std::signal(SIGINT, hidden_input_previous_handler);
}

namespace platform {

std::vector<std::string> command_line_arguments(int /*argc*/, char** /*argv*/)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot read the command line");
    }
    std::vector<std::string> arguments;
    for (int at = 0; at < count; ++at) {
        arguments.push_back(at > 0 && std::wstring_view(wide[at]) == L"/?" ? "--help"
                                                                           : text_of(std::filesystem::path(wide[at])));
    }
    LocalFree(static_cast<HLOCAL>(wide));
    return arguments;
}

std::filesystem::path path_of(const std::string& name)
{
    return std::u8string(name.begin(), name.end());
}

std::string text_of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
}

bool is_device_or_pipe(const std::filesystem::path& path)
{
    // A named pipe is told by its name: opening it to look would take up the server's instance.
    constexpr std::wstring_view pipe_prefix = L"\\\\.\\pipe\\";
    const std::wstring& name = path.native();
    if (name.size() > pipe_prefix.size() &&
        CompareStringOrdinal(name.data(), static_cast<int>(pipe_prefix.size()), pipe_prefix.data(),
                             static_cast<int>(pipe_prefix.size()), TRUE) == CSTR_EQUAL) {
        return true;
    }
    const UniqueHandle handle = open_to_query(path);
    if (!handle) {
        return false;
    }
    const DWORD type = GetFileType(handle.get());
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

std::uintmax_t link_count(const std::filesystem::path& path, std::error_code& error)
{
    const UniqueHandle handle = open_to_query(path);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || GetFileInformationByHandle(handle.get(), &information) == 0) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return 0;
    }
    return information.nNumberOfLinks;
}

bool flush_to_disk(std::FILE* file)
{
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

void use_binary_standard_output()
{
    (void)_setmode(_fileno(stdout), _O_BINARY);
}

std::filesystem::path user_state_home()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && std::filesystem::path(local).is_absolute()) {
        return local;
    }
    return {};
}

// A folder under %LOCALAPPDATA% inherits that folder's access list, which admits only its user.
void create_private_directory(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path);
}

Utf8Console::Utf8Console() : m_saved_code_page(GetConsoleOutputCP())
{
    // 0 without a console (output redirected from a service, say): nothing to set or restore.
    if (m_saved_code_page != 0) {
        SetConsoleOutputCP(CP_UTF8);
    }
}

Utf8Console::~Utf8Console()
{
    if (m_saved_code_page != 0) {
        SetConsoleOutputCP(m_saved_code_page);
    }
}

std::string maker_library_advice()
{
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
        path.resize(path.size() * 2);
    }
    const std::filesystem::path folder = std::filesystem::path(std::wstring(path.data(), length)).parent_path();
    return "put the maker's vlxVolarin.dll in the tool's own folder, " + text_of(folder) +
           " (PATH and the current folder are not searched, on purpose: a DLL left there must not answer for "
           "the scanner); ";
}

bool has_environment(const char* name)
{
    return std::getenv(name) != nullptr;
}

void set_environment(const char* name, const std::string& value)
{
    if (_putenv_s(name, value.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), std::string("cannot set ") + name);
    }
}

} // namespace platform

} // namespace volarin
