#include "finger_wait.hpp"

#include <VolarinHelper/Toolkit/Wait.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace volarin {

std::string seconds_text(double seconds)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g s", seconds);
    return text.data();
}

std::chrono::milliseconds timeout_of(double seconds)
{
    namespace Toolkit = VolarinHelper::Toolkit;
    const double milliseconds = std::ceil(seconds * 1000);
    return milliseconds >= static_cast<double>(Toolkit::WaitOptions::NoTimeout.count())
               ? Toolkit::WaitOptions::NoTimeout
               : std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

ToolError no_finger_within(double seconds)
{
    return ToolError(ExitCode::timed_out, "no finger on the scanner within " + seconds_text(seconds));
}

} // namespace volarin
