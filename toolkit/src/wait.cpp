#include <VolarinHelper/Toolkit/Wait.hpp>

#include "wait_loop.hpp"

#include <condition_variable>
#include <mutex>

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

void throw_if_stopped(const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        throw OperationCanceledException();
    }
}

bool poll_finger(Device& device, bool wanted, const WaitOptions& options)
{
    check_wait_options(options.Timeout, options.PollInterval);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // NoTimeout, or any timeout past what the clock can count, never ends the wait.
    const bool endless =
        options.Timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
    const Clock::time_point deadline = endless ? Clock::time_point::max() : start + options.Timeout;

    std::mutex mutex;
    std::condition_variable_any wake;
    for (;;) {
        throw_if_stopped(options.Stop);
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
        const Clock::time_point next = deadline - now > options.PollInterval ? now + options.PollInterval : deadline;
        std::unique_lock lock(mutex);
        // Wakes at once on a stop request; nothing else notifies.
        wake.wait_until(lock, options.Stop, next, [] { return false; });
    }
}

} // namespace detail

bool WaitForFinger(Device& device, const WaitOptions& options)
{
    return detail::poll_finger(device, true, options);
}

bool WaitForRemoval(Device& device, const WaitOptions& options)
{
    return detail::poll_finger(device, false, options);
}

} // namespace VolarinHelper::Toolkit
