#include "platform.hpp"

#include "errors.hpp"
#include "terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace volarin {

namespace {

termios saved_terminal{};
void (*hidden_input_previous_handler)(int) = SIG_DFL;

// Only async-signal-safe calls: put the echo back, then end as Ctrl-C would have.
extern "C" void restore_echo_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

bool stdin_is_terminal()
{
    return isatty(STDIN_FILENO) != 0;
}

bool stdout_is_terminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) != 0;
}

HiddenInput::HiddenInput()
{
    tcgetattr(STDIN_FILENO, &saved_terminal);
    hidden_input_previous_handler = std::signal(SIGINT, restore_echo_and_end);
    termios hidden = saved_terminal;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
}

HiddenInput::~HiddenInput()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(SIGINT, hidden_input_previous_handler);
}

namespace platform {

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

std::filesystem::path path_of(const std::string& name)
{
    return name;
}

std::string text_of(const std::filesystem::path& path)
{
    return path.string();
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool is_device_or_pipe(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
    using enum std::filesystem::file_type;
    return type == character || type == block || type == fifo || type == socket;
}

std::uintmax_t link_count(const std::filesystem::path& path, std::error_code& error)
{
    return std::filesystem::hard_link_count(path, error);
}

bool flush_to_disk(std::FILE* file)
{
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

void use_binary_standard_output() {}

std::filesystem::path user_state_home()
{
    // A relative XDG_STATE_HOME is to be ignored, as the XDG base directories say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && std::filesystem::path(state).is_absolute()) {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / ".local" / "state";
    }
    return {};
}

void create_private_directory(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    if (mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    }
}

Utf8Console::Utf8Console() = default;

Utf8Console::~Utf8Console() = default;

std::string maker_library_advice()
{
    return "";
}

bool has_environment(const char* name)
{
    return std::getenv(name) != nullptr;
}

void set_environment(const char* name, const std::string& value)
{
    if (setenv(name, value.c_str(), 1) != 0) {
        throw std::system_error(errno, std::generic_category(), std::string("cannot set ") + name);
    }
}

} // namespace platform

} // namespace volarin
