// The polling loop behind both waits, and the option checks AutoCapture shares with it.
#pragma once

#include <VolarinHelper/Toolkit/Wait.hpp>

#include <chrono>
#include <stop_token>

namespace VolarinHelper::Toolkit::detail {

// Throws ArgumentOutOfRangeException for a negative timeout or a poll interval under 1 ms.
void check_wait_options(std::chrono::milliseconds timeout, std::chrono::milliseconds poll_interval);

// Throws OperationCanceledException once a stop has been requested.
void throw_if_stopped(const std::stop_token& stop);

// Polls until get_IsFingerPresent reads `wanted` (true) or the timeout passes (false).
bool poll_finger(Device& device, bool wanted, const WaitOptions& options);

} // namespace VolarinHelper::Toolkit::detail
