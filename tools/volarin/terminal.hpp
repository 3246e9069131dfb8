// What the tool needs of the terminal: whether a stream is one, typing without echo, and Ctrl-C.
// The first two differ by platform (platform/posix.cpp, platform/windows.cpp).
#pragma once

namespace volarin {

[[nodiscard]] bool stdin_is_terminal();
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

} // namespace volarin
