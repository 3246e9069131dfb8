// What the commands that wait for a finger share: the timeout given in seconds, and its failure.
#pragma once

#include "errors.hpp"

#include <chrono>
#include <string>

namespace volarin {

// How often a waiting command asks whether a finger lies on the scanner.
inline constexpr auto poll_interval = std::chrono::milliseconds(50);

// "3 s", "0.5 s".
[[nodiscard]] std::string seconds_text(double seconds);

// --timeout's seconds as a wait's timeout; infinity, or more than a wait counts, waits on.
[[nodiscard]] std::chrono::milliseconds timeout_of(double seconds);

// No finger came within the timeout (exit 5).
[[nodiscard]] ToolError no_finger_within(double seconds);

} // namespace volarin
