#include "environment.hpp"

#include "platform.hpp"
#include "print.hpp"

#include <vlxsim.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace vlxsim {

namespace {

// A whole unsigned number no greater than `maximum`; with `hex_allowed` also 0x... .
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t maximum, bool hex_allowed = false)
{
    int base = 10;
    if (hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end || value > maximum) {
        return std::nullopt;
    }
    return value;
}

// Splits at the first `separator`; `rest` is empty when there is none.
std::string_view take_field(std::string_view& rest, char separator)
{
    const std::string_view::size_type at = rest.find(separator);
    const std::string_view field = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return field;
}

void report(const char* variable, std::string_view value, const char* expected)
{
    std::fprintf(stderr, "vlxsim: ignoring %s=\"%.*s\": expected %s\n", variable, static_cast<int>(value.size()),
                 value.data(), expected);
}

constexpr std::uint64_t max_milliseconds = std::numeric_limits<std::int32_t>::max();

std::optional<ScriptedFailure> parse_failure(std::string_view entry)
{
    std::string_view rest = entry;
    const std::optional<Function> function = function_named(std::string(take_field(rest, ':')).c_str());
    if (!function || rest.empty() || entry.back() == ':') {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> code = parse_number(take_field(rest, ':'), 0xFFFFFFFFU, true);
    std::int32_t times = VLXSIM_ALWAYS;
    if (!rest.empty()) {
        const std::optional<std::uint64_t> count = parse_number(rest, std::numeric_limits<std::int32_t>::max());
        if (!count || *count == 0) {
            return std::nullopt;
        }
        times = static_cast<std::int32_t>(*count);
    }
    if (!code) {
        return std::nullopt;
    }
    return ScriptedFailure{*function, static_cast<std::uint32_t>(*code), times};
}

void read_failures(std::string_view value, Environment& environment)
{
    while (!value.empty()) {
        const std::string_view entry = take_field(value, ',');
        if (const std::optional<ScriptedFailure> failure = parse_failure(entry)) {
            environment.failures.push_back(*failure);
        } else {
            report("VLXSIM_FAIL", entry,
                   "function:code[:times], a scanner-library function, a 32-bit code (decimal or 0x hex) and a "
                   "positive count");
        }
    }
}

std::optional<FingerTimeline> parse_finger(std::string_view value)
{
    using Mode = FingerTimeline::Mode;
    if (value == "present") {
        return FingerTimeline{Mode::present, 0, 0};
    }
    if (value == "absent") {
        return FingerTimeline{Mode::absent, 0, 0};
    }
    std::string_view rest = value;
    const std::string_view mode = take_field(rest, ':');
    if (mode == "after") {
        if (const auto delay = parse_number(rest, max_milliseconds)) {
            return FingerTimeline{Mode::after, static_cast<std::int64_t>(*delay), 0};
        }
    } else if (mode == "cycle" || mode == "lift") {
        const auto first = parse_number(take_field(rest, ':'), max_milliseconds);
        const auto second = parse_number(rest, max_milliseconds);
        if (first && second && *first > 0 && *second > 0) {
            return FingerTimeline{mode == "cycle" ? Mode::cycle : Mode::lift, static_cast<std::int64_t>(*first),
                                  static_cast<std::int64_t>(*second)};
        }
    }
    return std::nullopt;
}

std::optional<std::array<std::int32_t, interface_count>> parse_interfaces(std::string_view value)
{
    std::array<std::int32_t, interface_count> statuses{};
    statuses.fill(disconnected);
    if (value.empty()) {
        return std::nullopt;
    }
    while (!value.empty()) {
        const auto number = parse_number(take_field(value, ','), interface_count - 1);
        if (!number) {
            return std::nullopt;
        }
        statuses[*number] = connected;
    }
    return statuses;
}

std::optional<std::vector<std::uint32_t>> parse_identities(std::string_view value)
{
    std::vector<std::uint32_t> identities;
    if (value.empty() || value.back() == ',') {
        return std::nullopt;
    }
    while (!value.empty()) {
        const auto identity = parse_number(take_field(value, ','), std::numeric_limits<std::uint32_t>::max());
        if (!identity || identities.size() == max_touch_identities) {
            return std::nullopt;
        }
        identities.push_back(static_cast<std::uint32_t>(*identity));
    }
    return identities;
}

std::optional<std::int32_t> parse_condition(std::string_view value)
{
    if (value == "cycle") {
        return VLXSIM_CONDITION_CYCLE;
    }
    for (int condition = 0; condition < print::condition_count; ++condition) {
        if (value == print::condition_name(static_cast<print::Condition>(condition))) {
            return condition;
        }
    }
    return std::nullopt;
}

// Every variable the simulator reads; a test holds sim/README.md's table to it.
constexpr std::array<std::string_view, 11> known_variables = {
    "VLXSIM_FAIL",  "VLXSIM_FINGER",    "VLXSIM_FINGER_ID", "VLXSIM_SEED",  "VLXSIM_FAKE",       "VLXSIM_INTERFACES",
    "VLXSIM_STATE", "VLXSIM_CONDITION", "VLXSIM_IMAGES",    "VLXSIM_TRUTH", "VLXSIM_IMPRESSIONS"};

// Levenshtein: the fewest insertions, deletions and substitutions from one to the other.
std::size_t edit_distance(std::string_view from, std::string_view to)
{
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// A misspelt variable would otherwise be ignored without a word.
void warn_unknown_variables()
{
    constexpr std::string_view prefix = "VLXSIM_";
    for (const std::string& name : platform::environment_names()) {
        if (!name.starts_with(prefix) ||
            std::find(known_variables.begin(), known_variables.end(), name) != known_variables.end()) {
            continue;
        }
        const auto nearest = std::min_element(
            known_variables.begin(), known_variables.end(),
            [&](std::string_view a, std::string_view b) { return edit_distance(name, a) < edit_distance(name, b); });
        std::fprintf(stderr, "vlxsim: ignoring %s, which the simulator does not know: did you mean %.*s?\n",
                     name.c_str(), static_cast<int>(nearest->size()), nearest->data());
    }
}

template <typename Number>
void read_number(const char* variable, Number& target)
{
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return;
    }
    if (const auto number = parse_number(value, std::numeric_limits<Number>::max())) {
        target = static_cast<Number>(*number);
    } else {
        const std::string expected = "a whole number from 0 to " + std::to_string(std::numeric_limits<Number>::max());
        report(variable, value, expected.c_str());
    }
}

} // namespace

bool FingerTimeline::present_at(std::int64_t ms_since_open) const
{
    switch (mode) {
    case Mode::present:
        return true;
    case Mode::absent:
        return false;
    case Mode::after:
        return ms_since_open >= first_ms;
    case Mode::cycle:
        return ms_since_open % (first_ms + second_ms) < first_ms;
    case Mode::lift:
        return true;
    }
    return true;
}

Environment read_environment()
{
    Environment environment;
    environment.interfaces.fill(disconnected);
    environment.interfaces[0] = connected;

    warn_unknown_variables();
    if (const char* value = std::getenv("VLXSIM_FAIL")) {
        read_failures(value, environment);
    }
    if (const char* value = std::getenv("VLXSIM_FINGER")) {
        if (const auto finger = parse_finger(value)) {
            environment.finger = *finger;
        } else {
            report("VLXSIM_FINGER", value,
                   "present, absent, after:MS, cycle:ON_MS:OFF_MS or lift:HOLD_MS:AWAY_MS (all MS > 0 but after's)");
        }
    }
    if (const char* value = std::getenv("VLXSIM_FINGER_ID")) {
        if (const auto identities = parse_identities(value)) {
            environment.finger_identities = *identities;
        } else {
            report("VLXSIM_FINGER_ID", value,
                   "a finger, or a comma-separated list of one per touch, each 0 to 4294967295");
        }
    }
    read_number("VLXSIM_SEED", environment.seed);
    if (const char* value = std::getenv("VLXSIM_FAKE")) {
        const std::string_view fake = value;
        if (fake == "1" || fake == "0") {
            environment.fake_finger = fake == "1";
        } else {
            report("VLXSIM_FAKE", fake, "1 (the finger is fake) or 0");
        }
    }
    if (const char* value = std::getenv("VLXSIM_INTERFACES")) {
        if (const auto interfaces = parse_interfaces(value)) {
            environment.interfaces = *interfaces;
        } else {
            report("VLXSIM_INTERFACES", value, "a comma-separated list of interface numbers from 0 to 127");
        }
    }
    if (const char* value = std::getenv("VLXSIM_CONDITION")) {
        if (const auto condition = parse_condition(value)) {
            environment.condition = *condition;
        } else {
            report("VLXSIM_CONDITION", value, "normal, partial, light, dark, wet, dry, moving or cycle");
        }
    }
    if (const char* value = std::getenv("VLXSIM_IMPRESSIONS")) {
        const std::string_view impressions = value;
        if (impressions == "normal" || impressions == "hard") {
            environment.impressions = impressions == "hard" ? VLXSIM_IMPRESSIONS_HARD : VLXSIM_IMPRESSIONS_NORMAL;
        } else {
            report("VLXSIM_IMPRESSIONS", impressions, "normal or hard");
        }
    }
    if (const char* value = std::getenv("VLXSIM_IMAGES")) {
        if (*value != '\0') {
            environment.images_folder = value;
        } else {
            report("VLXSIM_IMAGES", value, "a folder of PNG or PGM pictures");
        }
    }
    if (const char* value = std::getenv("VLXSIM_TRUTH")) {
        if (*value != '\0') {
            environment.truth_folder = value;
        } else {
            report("VLXSIM_TRUTH", value, "the folder to write each capture's true minutiae to");
        }
    }
    if (const char* value = std::getenv("VLXSIM_STATE")) {
        if (*value != '\0') {
            environment.state_file = value;
        } else {
            report("VLXSIM_STATE", value, "the path of the state file");
        }
    }
    return environment;
}

} // namespace vlxsim
