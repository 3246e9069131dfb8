#include "terminal.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <utility>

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

LiveLine::LiveLine(std::ostream& out, bool shown, std::string text)
    : m_out(out), m_shown(shown), m_text(std::move(text)),
      m_ticker([this](const std::stop_token& ending) { tick(ending); })
{
}

LiveLine::~LiveLine()
{
    // Asked under the lock, so that the ticker either sees it before it waits or is woken from
    // the wait: a stop token's own wake-up of the wait could be missed, and the join then hang.
    {
        const std::scoped_lock lock(m_mutex);
        m_ticker.request_stop();
    }
    m_wake.notify_all();
    m_ticker.join();
    if (m_shown) {
        // At least as wide as the line was, so that nothing of it is left.
        m_out << '\r' << std::string(std::max<std::size_t>(m_drawn, 60), ' ') << '\r' << std::flush;
    }
}

void LiveLine::set(std::string text)
{
    const std::scoped_lock lock(m_mutex);
    m_text = std::move(text);
}

void LiveLine::tick(const std::stop_token& ending)
{
    // Often enough that Ctrl-C ends the work at once and the spinner turns smoothly.
    constexpr auto tick = std::chrono::milliseconds(50);
    std::unique_lock lock(m_mutex);
    while (!ending.stop_requested()) {
        if (m_interrupt.raised()) {
            m_stop.request_stop();
        }
        if (m_shown) {
            draw();
        }
        m_wake.wait_for(lock, tick, [&ending] { return ending.stop_requested(); });
    }
}

void LiveLine::draw()
{
    static constexpr std::array spinner = {'|', '/', '-', '\\'};
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f s", elapsed);
    std::string line =
        std::string(1, spinner[m_turn++ % spinner.size()]) + ' ' + m_text + ", " + seconds.data() + " (Ctrl-C to stop)";
    const std::size_t length = line.size();
    // Spaces over what a longer line before left.
    line.append(m_drawn > length ? m_drawn - length : 0, ' ');
    m_drawn = length;
    m_out << '\r' << line << std::flush;
}

} // namespace volarin
