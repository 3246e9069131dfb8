// Parsing of command-line values, with messages that name the value and what is allowed.
#pragma once

#include "errors.hpp"

#include <VolarinHelper/Limits.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace volarin {

// `text` with ASCII letters in lower case, for names and values taken in any case.
[[nodiscard]] std::string lower_case(std::string_view text);

// A whole number in decimal or, with 0x, in hex ("010" is ten, not octal eight).
[[nodiscard]] std::int64_t parse_integer(std::string_view what, std::string_view text);

// `parse_integer` within [low, high]: "dose must be 1 to 7, got 9".
[[nodiscard]] std::int32_t parse_integer_in(std::string_view what, std::string_view text, std::int32_t low,
                                            std::int32_t high);

// "1 to 7", for help texts that follow the limits they describe.
[[nodiscard]] inline std::string range_text(std::int32_t low, std::int32_t high)
{
    return std::to_string(low) + " to " + std::to_string(high);
}

[[nodiscard]] inline std::int32_t parse_dose(std::string_view text)
{
    return parse_integer_in("dose", text, VolarinHelper::MinDose, VolarinHelper::MaxDose);
}

// `what` names the value: "interface", "base interface".
[[nodiscard]] inline std::int32_t parse_interface(std::string_view what, std::string_view text)
{
    return parse_integer_in(what, text, 0, VolarinHelper::MaxInterfaceNumber);
}

// A positive number of seconds, fractions allowed.
[[nodiscard]] double parse_seconds(std::string_view what, std::string_view text);

[[nodiscard]] bool parse_on_off(std::string_view what, std::string_view text);

// One of the named choices: "green must be off, blink or on, got 'red'".
template <typename T>
[[nodiscard]] T parse_choice(std::string_view what, std::string_view text,
                             std::span<const std::pair<std::string_view, T>> choices)
{
    std::string names;
    std::size_t index = 0;
    for (const auto& [name, value] : choices) {
        if (name == text) {
            return value;
        }
        names += index == 0 ? "" : (index + 1 == choices.size() ? " or " : ", ");
        names += name;
        ++index;
    }
    throw usage_error(std::string(what) + " must be " + names + ", got '" + std::string(text) + "'");
}

template <typename T>
[[nodiscard]] T parse_choice(std::string_view what, std::string_view text,
                             std::initializer_list<std::pair<std::string_view, T>> choices)
{
    return parse_choice(what, text, std::span(choices.begin(), choices.size()));
}

} // namespace volarin
