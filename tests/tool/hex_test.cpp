#include "hex.hpp"

#include "errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string failure_of(const char* text, volarin::Quote quote = volarin::Quote::text)
{
    try {
        (void)volarin::parse_hex("HEX", text, quote);
    } catch (const volarin::ToolError& error) {
        EXPECT_EQ(error.code(), volarin::ExitCode::usage);
        return error.what();
    }
    return "";
}

TEST(ParseHex, ReadsPairsOfDigitsInEitherCaseWithSpacesBetweenThem)
{
    const struct {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"", {}},
        {"00", {0x00}},
        {"aBcD", {0xab, 0xcd}},
        {"00 1a FF", {0x00, 0x1a, 0xff}},
        {"  0102\t03\r\n", {0x01, 0x02, 0x03}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(volarin::parse_hex("HEX", entry.text), entry.bytes) << entry.text;
    }
}

TEST(ParseHex, NamesTheFaultAndWhere)
{
    EXPECT_EQ(failure_of("abc"), "HEX must be whole bytes of two hex digits each; a lone digit at position 3 in 'abc'");
    EXPECT_EQ(failure_of("0 12"),
              "HEX must be whole bytes of two hex digits each; a lone digit at position 1 in '0 12'");
    EXPECT_EQ(failure_of("0g"), "HEX may hold only hex digits 0-9 and a-f, got 'g' at position 2 in '0g'");
    EXPECT_EQ(failure_of("0x12"), "HEX may hold only hex digits 0-9 and a-f, got 'x' at position 2 in '0x12'");
}

TEST(ParseHex, NeverQuotesASecret)
{
    for (const char* code : {"a1b2c3d4e5f6z7", "a1b2c3d4e5f6a"}) {
        const std::string message = failure_of(code, volarin::Quote::nothing);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("a1b2"), std::string::npos) << message;
        EXPECT_EQ(message.find('z'), std::string::npos) << message;
    }
}

TEST(ParseHexOfSize, GivesTheSizeInBytesAndDigits)
{
    EXPECT_EQ(volarin::parse_hex_of_size("HEX", "01020304050607", 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
    try {
        (void)volarin::parse_hex_of_size("HEX", "0102", 7);
        FAIL() << "no error for 2 of 7 bytes";
    } catch (const volarin::ToolError& error) {
        EXPECT_STREQ(error.what(), "HEX must be 7 bytes (14 hex digits), got 2");
    }
}

TEST(ToHex, WritesTwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(volarin::to_hex(Bytes{}), "");
    EXPECT_EQ(volarin::to_hex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(Hexdump, ShowsOffsetsHexAndPrintableAscii)
{
    Bytes bytes;
    for (int value = 0x3a; value < 0x4b; ++value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    bytes[1] = 0x7f;
    bytes[2] = 0x00;
    std::ostringstream dump;
    volarin::write_hexdump(dump, bytes, 0xff0);
    EXPECT_EQ(dump.str(), "00000ff0  3a 7f 00 3d 3e 3f 40 41  42 43 44 45 46 47 48 49  |:..=>?@ABCDEFGHI|\n"
                          "00001000  4a                                                |J|\n");
}

} // namespace
