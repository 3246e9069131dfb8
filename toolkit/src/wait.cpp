#include <VolarinHelper/Toolkit/Wait.hpp>

#include "wait_loop.hpp"

#include <algorithm>
#include <thread>

namespace VolarinHelper::Toolkit {

namespace detail {

void check_wait_options(std::chrono::milliseconds timeout, std::chrono::milliseconds poll_interval)
{
    if (timeout.count() < 0) {
        throw ArgumentOutOfRangeException("Timeout", "The timeout must not be negative.");
    }
    if (poll_interval.count() <= 0) {
        throw ArgumentOutOfRangeException("PollInterval", "The poll interval must be positive.");
    }
}

bool AnyStop::requested() const noexcept
{
    return std::ranges::any_of(tokens, [](const std::stop_token& token) { return token.stop_requested(); });
}

void AnyStop::throw_if_requested() const
{
    if (requested()) {
        throw OperationCanceledException();
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// How long a pause goes without looking at the stop requests: short beside any poll interval
// a person notices, long beside the look itself.
constexpr std::chrono::milliseconds stop_look_interval{5};

void pause_until(Clock::time_point end, const AnyStop& stop)
{
    for (Clock::time_point now = Clock::now(); now < end && !stop.requested(); now = Clock::now()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, stop_look_interval));
    }
}

} // namespace

bool poll_finger(Device& device, bool wanted, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds poll_interval, const AnyStop& stop)
{
    check_wait_options(timeout, poll_interval);
    const Clock::time_point start = Clock::now();
    // NoTimeout, or any timeout past what the clock can count, never ends the wait.
    const bool endless =
        timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
    const Clock::time_point deadline = endless ? Clock::time_point::max() : start + timeout;

    for (;;) {
        stop.throw_if_requested();
        const bool present = device.get_IsFingerPresent();
        // A failed query also reads false: only its code tells it from an empty scanner.
        if (!present) {
            const std::int32_t code = device.get_LastErrorCode();
            if (code != 0) {
                throw VolarinException(code);
            }
        }
        if (present == wanted) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        pause_until(deadline - now > poll_interval ? now + poll_interval : deadline, stop);
    }
}

} // namespace detail

bool WaitForFinger(Device& device, const WaitOptions& options)
{
    return detail::poll_finger(device, true, options.Timeout, options.PollInterval, {{options.Stop}});
}

bool WaitForRemoval(Device& device, const WaitOptions& options)
{
    return detail::poll_finger(device, false, options.Timeout, options.PollInterval, {{options.Stop}});
}

} // namespace VolarinHelper::Toolkit
