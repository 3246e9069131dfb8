// Windows' own parts of the binding, read through Wine's (or Windows') implementations:
// GetLastError's 32 bits, FormatMessageW's texts and the ANSI code page.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/simulator.hpp"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using VolarinHelper::Device;
using VolarinHelper::VolarinException;

class WindowsTest : public volarin_test::SimulatorTest {};

struct LastErrorCase {
    std::uint32_t code;
    std::int32_t expected;
};

TEST_F(WindowsTest, LastErrorKeepsEveryBit)
{
    for (const LastErrorCase& c : {LastErrorCase{0xFFFFFFFFU, -1}, LastErrorCase{0x80000000U, INT32_MIN},
                                   LastErrorCase{VLXSIM_ERROR_FAKE_FINGER, 0x20000001}}) {
        SCOPED_TRACE(c.code);
        Device device;
        device.Open();
        ASSERT_NO_FATAL_FAILURE(volarin_test::fail_next("vlxScanGetImageSize", c.code));
        try {
            (void)device.get_ImageSize();
            ADD_FAILURE() << "no exception";
        } catch (const VolarinException& error) {
            EXPECT_EQ(error.get_ErrorCode(), c.expected);
        }
        EXPECT_EQ(device.get_LastErrorCode(), c.expected);
        device.Dispose();
    }
}

TEST_F(WindowsTest, ExceptionCarriesTheSystemsDescription)
{
    ASSERT_NO_FATAL_FAILURE(volarin_test::fail_next("vlxSetBaseInterface", VLXSIM_ERROR_ACCESS_DENIED));
    try {
        Device::set_BaseInterface(1);
        FAIL() << "no exception";
    } catch (const VolarinException& error) {
        const std::string message = error.get_Message();
        EXPECT_EQ(error.get_ErrorCode(), 5);
        EXPECT_NE(message.find("5 (0x00000005)"), std::string::npos) << message;
        // "Access is denied." on Windows, "Access denied." on Wine; without the line break.
        EXPECT_NE(message.find("denied"), std::string::npos) << message;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    }
}

TEST_F(WindowsTest, CodeWithoutDescriptionGivesNumbersOnly)
{
    ASSERT_NO_FATAL_FAILURE(volarin_test::fail_next("vlxSetBaseInterface", 0xFFFFFFFFU));
    try {
        Device::set_BaseInterface(1);
        FAIL() << "no exception";
    } catch (const VolarinException& error) {
        const std::string message = error.get_Message();
        const std::string numbers = "-1 (0xFFFFFFFF)";
        ASSERT_GE(message.size(), numbers.size());
        EXPECT_EQ(message.substr(message.size() - numbers.size()), numbers) << message;
    }
}

// The name as the scanner library received it, from the simulator's call record.
std::optional<std::string> logged_file_name(std::optional<std::string_view> fileName)
{
    vlxsimClearCalls();
    EXPECT_TRUE(
        Device::SetLoggingFacilityLevel(VolarinHelper::LogMask::to_file, VolarinHelper::LogLevel::full, fileName));
    const auto calls = volarin_test::recorded_calls();
    EXPECT_EQ(calls.size(), 1U);
    if (calls.empty() || !calls.front().has_text) {
        return std::nullopt;
    }
    return calls.front().text;
}

struct FileNameCase {
    const char* description;
    std::string_view utf8;
    std::string_view ansi;
};

TEST_F(WindowsTest, LogFileNameReachesTheLibraryInTheAnsiCodePage)
{
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the expected bytes are those of code page 1252, this system uses " << GetACP();
    }
    const FileNameCase cases[] = {
        {"plain", "scanner.log", "scanner.log"},
        {"e acute", "caf\xC3\xA9.log", "caf\xE9.log"},
        {"euro sign", "\xE2\x82\xAC.log", "\x80.log"},
        {"outside the code page", "\xE6\x97\xA5.log", "?.log"},
        {"outside the basic plane", "\xF0\x9F\x98\x80.log", "?.log"},
        // Best-fit would turn these into other names: "A", and a slash that starts a folder.
        {"no best-fit letter", "\xC4\x80.log", "?.log"},
        {"no best-fit slash", "logs\xEF\xBC\x8F.log", "logs?.log"},
        {"invalid UTF-8", "a\xFF.log", "a?.log"},
        {"empty", "", ""},
    };
    for (const FileNameCase& c : cases) {
        SCOPED_TRACE(c.description);
        const std::optional<std::string> received = logged_file_name(c.utf8);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(*received, c.ansi);
    }
    EXPECT_FALSE(logged_file_name(std::nullopt).has_value());
}

} // namespace
