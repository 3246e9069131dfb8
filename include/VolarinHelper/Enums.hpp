// Enumerations exchanged with the scanner library; their values are the library's own.
#pragma once

#include <VolarinHelper/Flags.hpp>

#include <cstdint>

namespace VolarinHelper {

/// @brief Whether a scanner is connected to an interface, as Device::GetInterfaces() reports it.
///
/// Connected is 0 and disconnected 1. The scanner library may report other values; they come back
/// unchanged.
enum class VLXSCAN_INTERFACE_STATUS : std::int32_t {
    VLXSCAN_INTERFACE_STATUS_CONNECTED = 0,    ///< A scanner is connected.
    VLXSCAN_INTERFACE_STATUS_DISCONNECTED = 1, ///< No scanner is connected.
};

/// @brief Where the scanner library logs to, for Device::SetLoggingFacilityLevel(); members combine with `|`.
enum class LogMask : std::int32_t {
    off = 0,       ///< No logging.
    to_file = 1,   ///< To the file named in the call.
    to_aux = 2,    ///< To the scanner library's auxiliary output.
    timestamp = 4, ///< Each entry with a time stamp.
};

/// @brief LogMask's members combine as flags.
template <>
inline constexpr bool IsFlags<LogMask> = true;

/// @brief How much the scanner library logs, for Device::SetLoggingFacilityLevel().
enum class LogLevel : std::int32_t {
    minimum = 0, ///< The least detail.
    optimal = 1, ///< More detail than minimum, less than full.
    full = 2,    ///< All the detail the scanner library logs.
};

/// @brief A state of an indicator diode, for Device::SetDiodesStatus().
enum class DiodesStatus : std::uint8_t {
    turn_off = 0,            ///< Off.
    turn_on_period = 1,      ///< Blinking.
    turn_on_permanent = 255, ///< On, steadily (255, not 2).
};

} // namespace VolarinHelper
