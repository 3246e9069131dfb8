// The decimal numbers of WSQ's tables: an integer and a power of ten to divide it by.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace VolarinHelper::Toolkit::detail {

struct ScaledNumber {
    std::uint8_t scale = 0;
    std::uint16_t value = 0;
};

struct ScaledNumber32 {
    bool negative = false;
    std::uint8_t scale = 0;
    std::uint32_t value = 0;
};

// Beyond 30 digits no table value of an image has anything left to keep.
inline constexpr int max_decimal_scale = 30;

[[nodiscard]] inline double value_of(std::uint64_t value, std::uint8_t scale)
{
    return static_cast<double>(value) / std::pow(10.0, scale);
}

[[nodiscard]] inline double value_of(const ScaledNumber& number)
{
    return value_of(number.value, number.scale);
}

[[nodiscard]] inline double value_of(const ScaledNumber32& number)
{
    const double magnitude = value_of(number.value, number.scale);
    return number.negative ? -magnitude : magnitude;
}

// The most digits of a non-negative x that fit `max` (65535 or 2^32 - 1).
template <typename Number>
[[nodiscard]] Number scaled(double x, double max)
{
    Number number;
    if (!(x > 0)) {
        return number;
    }
    int scale = 0;
    while (scale < max_decimal_scale && std::round(x * std::pow(10.0, scale + 1)) <= max) {
        ++scale;
    }
    number.scale = static_cast<std::uint8_t>(scale);
    number.value = static_cast<decltype(number.value)>(std::min(std::round(x * std::pow(10.0, scale)), max));
    return number;
}

[[nodiscard]] inline ScaledNumber scaled16(double x)
{
    return scaled<ScaledNumber>(x, std::numeric_limits<std::uint16_t>::max());
}

[[nodiscard]] inline ScaledNumber32 scaled32(double x)
{
    auto number = scaled<ScaledNumber32>(std::abs(x), std::numeric_limits<std::uint32_t>::max());
    number.negative = x < 0;
    return number;
}

} // namespace VolarinHelper::Toolkit::detail
