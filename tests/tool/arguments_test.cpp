#include "arguments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using volarin::ExitCode;
using volarin::ToolError;

// The message of the usage error that `action` raises, or "" when it raises none.
template <typename Action>
std::string usage_message(Action action)
{
    try {
        action();
    } catch (const ToolError& error) {
        EXPECT_EQ(error.code(), ExitCode::usage);
        return error.what();
    }
    return "";
}

TEST(ParseInteger, ReadsDecimalAndHexButNeverOctal)
{
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"0", 0},
        {"010", 10},
        {"0x1F", 31},
        {"0X10", 16},
        {"-5", -5},
        {"-0x10", -16},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(volarin::parse_integer("offset", entry.text), entry.value) << entry.text;
    }
}

TEST(ParseInteger, RejectsWhatIsNotOneWholeNumber)
{
    for (const char* text : {"", "abc", "1.5", "+5", "--5", "-+5", "0x", "0x-1", "5 ", " 5", "12abc"}) {
        EXPECT_EQ(usage_message([&] { (void)volarin::parse_integer("offset", text); }),
                  "offset must be a whole number (decimal, or hex with 0x), got '" + std::string(text) + "'");
    }
    EXPECT_EQ(usage_message([] { (void)volarin::parse_integer("offset", "9223372036854775808"); }),
              "offset is too large, got 9223372036854775808");
    EXPECT_EQ(usage_message([] { (void)volarin::parse_integer("offset", "0x10000000000000000"); }),
              "offset is too large, got 0x10000000000000000");
}

TEST(ParseIntegerIn, NamesTheValueAndTheRange)
{
    EXPECT_EQ(volarin::parse_integer_in("dose", "1", 1, 7), 1);
    EXPECT_EQ(volarin::parse_integer_in("dose", "7", 1, 7), 7);
    for (const char* text : {"0", "8", "9", "-1", "4294967297"}) {
        EXPECT_EQ(usage_message([&] { (void)volarin::parse_integer_in("dose", text, 1, 7); }),
                  "dose must be 1 to 7, got " + std::string(text));
    }
}

TEST(ParseSeconds, AcceptsOnlyPositiveFiniteNumbers)
{
    EXPECT_DOUBLE_EQ(volarin::parse_seconds("timeout", "1"), 1.0);
    EXPECT_DOUBLE_EQ(volarin::parse_seconds("timeout", "0.25"), 0.25);
    for (const char* text : {"0", "-1", "abc", "", "1s", "inf", "nan"}) {
        EXPECT_EQ(usage_message([&] { (void)volarin::parse_seconds("timeout", text); }),
                  "timeout must be a number of seconds above 0, got '" + std::string(text) + "'");
    }
}

TEST(ParseChoice, ListsEveryChoiceInItsMessage)
{
    const auto parse = [](const char* text) {
        return volarin::parse_choice<int>("green", text, {{"off", 0}, {"blink", 1}, {"on", 255}});
    };
    EXPECT_EQ(parse("blink"), 1);
    EXPECT_EQ(parse("on"), 255);
    EXPECT_EQ(usage_message([&] { (void)parse("ON"); }), "green must be off, blink or on, got 'ON'");
    EXPECT_EQ(usage_message([] { (void)volarin::parse_on_off("long-image", "yes"); }),
              "long-image must be on or off, got 'yes'");
}

} // namespace
