// Enumerations exchanged with the scanner library; their values are the library's own.
#pragma once

#include <cstdint>

namespace VolarinHelper {

enum class VLXSCAN_INTERFACE_STATUS : std::int32_t {
    VLXSCAN_INTERFACE_STATUS_CONNECTED = 0,
    VLXSCAN_INTERFACE_STATUS_DISCONNECTED = 1,
};

// Where the scanner library logs to; members combine with |.
enum class LogMask : std::int32_t {
    off = 0,
    to_file = 1,
    to_aux = 2,
    timestamp = 4,
};

[[nodiscard]] constexpr LogMask operator|(LogMask left, LogMask right) noexcept
{
    return static_cast<LogMask>(static_cast<std::int32_t>(left) | static_cast<std::int32_t>(right));
}

[[nodiscard]] constexpr LogMask operator&(LogMask left, LogMask right) noexcept
{
    return static_cast<LogMask>(static_cast<std::int32_t>(left) & static_cast<std::int32_t>(right));
}

constexpr LogMask& operator|=(LogMask& left, LogMask right) noexcept
{
    return left = left | right;
}

constexpr LogMask& operator&=(LogMask& left, LogMask right) noexcept
{
    return left = left & right;
}

enum class LogLevel : std::int32_t {
    minimum = 0,
    optimal = 1,
    full = 2,
};

enum class DiodesStatus : std::uint8_t {
    turn_off = 0,
    turn_on_period = 1,
    turn_on_permanent = 255,
};

} // namespace VolarinHelper
