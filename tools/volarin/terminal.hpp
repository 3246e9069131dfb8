// What the tool needs of the terminal: whether a stream is one, typing without echo, and Ctrl-C.
// The first two differ by platform (platform/posix.cpp, platform/windows.cpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

namespace volarin {

[[nodiscard]] bool stdin_is_terminal();
[[nodiscard]] bool stdout_is_terminal();
[[nodiscard]] bool stderr_is_terminal();

// While alive, what is typed on the terminal is not echoed. Ctrl-C restores the echo before
// the tool ends, so that the shell is not left without it.
class HiddenInput {
public:
    HiddenInput();
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput();
};

// While alive, Ctrl-C only raises a flag, which a loop polls to end cleanly.
class InterruptFlag {
public:
    InterruptFlag();
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;
    ~InterruptFlag();

    [[nodiscard]] bool raised() const noexcept;

private:
    void (*m_previous)(int) = nullptr;
};

// While alive: Ctrl-C becomes a stop request and, on a terminal, a line redrawn in place (a
// spinner, what the tool does, the time so far) shows that the tool is alive. The line is
// cleared however the work ends.
class LiveLine {
public:
    LiveLine(std::ostream& out, bool shown, std::string text);
    LiveLine(const LiveLine&) = delete;
    LiveLine& operator=(const LiveLine&) = delete;
    ~LiveLine();

    // What the line says from now on.
    void set(std::string text);
    // Stopped by Ctrl-C.
    [[nodiscard]] std::stop_token stop_token() const noexcept { return m_stop.get_token(); }

private:
    void tick(const std::stop_token& ending);
    void draw();

    InterruptFlag m_interrupt;
    std::stop_source m_stop;
    std::ostream& m_out;
    const bool m_shown;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::string m_text;
    std::size_t m_drawn = 0;
    std::size_t m_turn = 0;
    // Last, so that it starts once everything it reads is set.
    std::jthread m_ticker;
};

} // namespace volarin
