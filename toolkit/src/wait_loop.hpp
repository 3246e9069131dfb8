// The polling loop behind the waits and AutoCapture, and the stop requests they share.
#pragma once

#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <array>
#include <chrono>
#include <stop_token>

namespace VolarinHelper::Toolkit::detail {

// Up to three stop tokens read as one. They are read, never called back: a std::stop_callback
// destroyed while another thread runs it waits on a semaphore whose wake-up MinGW's libstdc++ 12
// can lose, and that wait never ends.
struct AnyStop {
    std::array<std::stop_token, 3> tokens;

    [[nodiscard]] bool requested() const noexcept;
    // Throws OperationCanceledException once any of the tokens has been asked to stop.
    void throw_if_requested() const;
};

// Throws ArgumentOutOfRangeException for a negative timeout or a poll interval under 1 ms.
void check_wait_options(std::chrono::milliseconds timeout, std::chrono::milliseconds poll_interval);

// Polls until get_IsFingerPresent reads `wanted` (true) or the timeout passes (false).
bool poll_finger(Device& device, bool wanted, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds poll_interval, const AnyStop& stop);

// AutoCapture, ended by `stop` in place of `options.Stop`.
CaptureResult auto_capture(Device& device, const AutoCaptureOptions& options, const AnyStop& stop);

} // namespace VolarinHelper::Toolkit::detail
