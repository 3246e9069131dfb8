// The simulator's settings from its VLXSIM_... environment variables, read once at load.
#pragma once

#include "functions.hpp"

#include <vlxsim.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlxsim {

inline constexpr std::size_t interface_count = 128;

[[nodiscard]] constexpr bool is_interface(std::int32_t number)
{
    return number >= 0 && number < static_cast<std::int32_t>(interface_count);
}

// The longest list of fingers, one per touch, that the simulator takes.
inline constexpr std::size_t max_touch_identities = VLXSIM_MAX_TOUCH_FINGERS;

inline constexpr std::int32_t connected = 0;
inline constexpr std::int32_t disconnected = 1;

// When a finger lies on the scanner, counted from the open of the handle that asks; in lift mode
// from the last capture instead, which the simulator keeps.
struct FingerTimeline {
    enum class Mode { present, absent, after, cycle, lift };
    Mode mode = Mode::present;
    std::int64_t first_ms = 0;  // after: arrival; cycle: time on; lift: time held after a capture
    std::int64_t second_ms = 0; // cycle: time off; lift: time away

    // Not for lift mode, whose answer depends on the captures.
    [[nodiscard]] bool present_at(std::int64_t ms_since_open) const;
    [[nodiscard]] bool changes_over_time() const { return mode != Mode::present && mode != Mode::absent; }
};

struct ScriptedFailure {
    Function function;
    std::uint32_t code;
    std::int32_t times; // VLXSIM_ALWAYS for every call
};

struct Environment {
    std::vector<ScriptedFailure> failures;
    FingerTimeline finger;
    // The finger of each touch in turn; the last one stays.
    std::vector<std::uint32_t> finger_identities{1};
    std::uint64_t seed = 0;
    bool fake_finger = false;
    std::array<std::int32_t, interface_count> interfaces{};
    std::optional<std::string> state_file;
    std::int32_t condition = VLXSIM_CONDITION_NORMAL;
    std::int32_t impressions = VLXSIM_IMPRESSIONS_NORMAL;
    std::optional<std::string> images_folder; // replayed instead of drawn
    std::optional<std::string> truth_folder;  // where each capture's true minutiae are written
};

// Defaults, then the variables; a malformed value is reported in one line on standard error and
// ignored (for VLXSIM_FAIL, the malformed entry), and so is a VLXSIM_ variable that the simulator
// does not know, with the known one nearest to it.
[[nodiscard]] Environment read_environment();

} // namespace vlxsim
