#include "terminal.hpp"

#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace volarin {

namespace {

volatile std::sig_atomic_t interrupt_raised = 0;

extern "C" void raise_interrupt_flag(int)
{
    interrupt_raised = 1;
}

#if defined(_WIN32)
HANDLE console_input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}
DWORD saved_console_mode = 0;

extern "C" void restore_echo_and_end(int signal_number)
{
    SetConsoleMode(console_input(), saved_console_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
#else
termios saved_terminal{};

// Only async-signal-safe calls: put the echo back, then end as Ctrl-C would have.
extern "C" void restore_echo_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
#endif

void (*hidden_input_previous_handler)(int) = SIG_DFL;

} // namespace

#if defined(_WIN32)
bool stdin_is_terminal()
{
    return _isatty(_fileno(stdin)) != 0;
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
#else
bool stdin_is_terminal()
{
    return isatty(STDIN_FILENO) != 0;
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
#endif

InterruptFlag::InterruptFlag()
{
    interrupt_raised = 0;
    m_previous = std::signal(SIGINT, raise_interrupt_flag);
    // A tool started to ignore Ctrl-C (in the background, under nohup) keeps ignoring it.
    if (m_previous == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
}

InterruptFlag::~InterruptFlag()
{
    std::signal(SIGINT, m_previous);
}

bool InterruptFlag::raised() const noexcept
{
    return interrupt_raised != 0;
}

} // namespace volarin
