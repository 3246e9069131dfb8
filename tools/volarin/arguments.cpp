#include "arguments.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace volarin {

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::int64_t parse_integer(std::string_view what, std::string_view text)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) {
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // from_chars would accept a second sign; only digits may follow.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    const bool whole =
        !digits.empty() && digits.front() != '+' && digits.front() != '-' && end == digits.data() + digits.size();
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (error == std::errc::result_out_of_range || (whole && magnitude > limit)) {
        throw usage_error(std::string(what) + " is too large, got " + std::string(text));
    }
    if (error != std::errc() || !whole) {
        throw usage_error(std::string(what) + " must be a whole number (decimal, or hex with 0x), got '" +
                          std::string(text) + "'");
    }
    return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

std::int32_t parse_integer_in(std::string_view what, std::string_view text, std::int32_t low, std::int32_t high)
{
    const std::int64_t value = parse_integer(what, text);
    if (value < low || value > high) {
        throw usage_error(std::string(what) + " must be " + std::to_string(low) + " to " + std::to_string(high) +
                          ", got " + std::string(text));
    }
    return static_cast<std::int32_t>(value);
}

double parse_seconds(std::string_view what, std::string_view text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0) {
        throw usage_error(std::string(what) + " must be a number of seconds above 0, got '" + std::string(text) + "'");
    }
    return seconds;
}

bool parse_on_off(std::string_view what, std::string_view text)
{
    return parse_choice<bool>(what, text, {{"on", true}, {"off", false}});
}

} // namespace volarin
