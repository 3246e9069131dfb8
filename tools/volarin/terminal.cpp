#include "terminal.hpp"

#include <csignal>

namespace volarin {

namespace {

volatile std::sig_atomic_t interrupt_raised = 0;

extern "C" void raise_interrupt_flag(int)
{
    interrupt_raised = 1;
}

} // namespace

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
