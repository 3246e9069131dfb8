// Versions and their text form, device information, image size and serial number.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Types.hpp>

#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

namespace {

using volarin_test::OpenDeviceTest;
using volarin_test::recorded_calls_of;
using VolarinHelper::ByteArray;
using VolarinHelper::DeviceInfo;
using VolarinHelper::Size;
using VolarinHelper::Version;
using VolarinHelper::VersionInfo;

using IdentityTest = OpenDeviceTest;

// ---- Versions -------------------------------------------------------------------------------

TEST_F(IdentityTest, VersionWordsLandInTheirFieldsWithTheirBits)
{
    // Twelve words in three groups of four: API, hardware, firmware. The hardware words are chosen
    // around the sign bit, since they must be read as signed 16-bit numbers: 0x8000 is -32768,
    // 0x7FFF is 32767, 0xFFFE is -2 and 0xFFFF is -1.
    const std::array<std::uint16_t, 12> words{1, 2, 3, 4, 0x8000, 0x7FFF, 0xFFFE, 0xFFFF, 9, 10, 11, 12};
    vlxsimSetVersion(words.data());

    const VersionInfo versions = device.get_VersionInformation();

    EXPECT_EQ(versions.APIVersion, (Version{1, 2, 3, 4}));
    EXPECT_EQ(versions.HardwareVersion, (Version{-32768, 32767, -2, -1}));
    EXPECT_EQ(versions.FirmwareVersion, (Version{9, 10, 11, 12}));
    const auto calls = recorded_calls_of("vlxScanGetVersion");
    // All three versions come from a single library call.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].handle, handle);
}

TEST_F(IdentityTest, VersionRecordIsClearedAndSizedBeforeTheCall)
{
    device.get_VersionInformation();
    device.get_Information();

    // What the library was handed: the size field, and zeros after it.
    std::vector<std::uint8_t> version(28, 0);
    // The record takes 28 bytes: a size field of 4 and twelve words of 2. The size is stored with
    // its low byte first, so 28 stands in byte 0 and the next three bytes are 0.
    version[0] = 28;
    std::vector<std::uint8_t> info(9, 0);
    // The packed record takes 9 bytes: 4 for the size, 1 for the compatibility, and 2 each for
    // height and width. Padding in the structure would change this number.
    info[0] = 9;
    // at(0) throws if the call was not recorded, where operator[] would read past the end.
    EXPECT_EQ(recorded_calls_of("vlxScanGetVersion").at(0).input, version);
    EXPECT_EQ(recorded_calls_of("vlxScanGetDeviceInfo").at(0).input, info);
}

TEST_F(IdentityTest, HardwareVersionEndsAtItsFirstAbsentWord)
{
    // The hardware words are 2, 5, 0xFFFF, 0xFFFF. 0xFFFF reads as -1, which marks an absent
    // field, so the text is just "2.5".
    const std::array<std::uint16_t, 12> words{0, 0, 0, 0, 2, 5, 0xFFFF, 0xFFFF, 0, 0, 0, 0};
    vlxsimSetVersion(words.data());
    EXPECT_EQ(device.get_VersionInformation().HardwareVersion.ToString(), "2.5");
}

struct VersionText {
    Version version;
    const char* text;
};

void PrintTo(const VersionText& row, std::ostream* out)
{
    *out << '"' << row.text << '"';
}

// The text is made from the four numbers alone, so these rows need no open device.
class VersionToString : public ::testing::TestWithParam<VersionText> {};

TEST_P(VersionToString, StopsAtTheFirstAbsentField)
{
    EXPECT_EQ(GetParam().version.ToString(), GetParam().text);
}

// Only -1 counts as absent: -2 is printed like an ordinary number. Whatever follows the first
// absent field is dropped, so {1, 2, -1, 7} gives "1.2" without the 7, and a leading -1 gives an
// empty text.
INSTANTIATE_TEST_SUITE_P(Version, VersionToString,
                         ::testing::Values(VersionText{Version::Empty, "0.0.0.0"}, VersionText{{1, 2, -1, 7}, "1.2"},
                                           VersionText{{-1, 5, 5, 5}, ""}, VersionText{{-2, 0, 0, 0}, "-2.0.0.0"},
                                           VersionText{{3, -1, -1, -1}, "3"}, VersionText{{7, 0, 1, -1}, "7.0.1"},
                                           VersionText{{32767, -32768, -2, 12345}, "32767.-32768.-2.12345"}));

// A locale that groups thousands: a version must not come out as "12,345".
class GroupingPunctuation : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return ','; }
    // The string holds the byte value 3, not the digit: groups of three digits, repeated to the
    // left.
    std::string do_grouping() const override { return "\3"; }
};

TEST(VersionToStringLocale, IgnoresTheGlobalLocale)
{
    // The new locale takes ownership of the facet, so nothing deletes it here. The call returns
    // the locale that was in force, which is needed to put it back.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
    // 12345 and 1000 both have more than three digits, so a stream that picked up the global
    // locale would put a comma into each.
    const std::string text = Version{12345, 1000, 0, 1}.ToString();
    // The old locale is restored before the check, so that a failure message and the tests that
    // follow are not formatted with the grouping one.
    std::locale::global(previous);
    EXPECT_EQ(text, "12345.1000.0.1");
}

// ---- Device information ---------------------------------------------------------------------

struct InfoRecord {
    std::array<std::uint8_t, 9> record; // as the library reports it; bytes 0 to 3 are its size
    DeviceInfo expected;
};

// int{...} makes the one-byte compatibility value print as a number instead of a character.
void PrintTo(const InfoRecord& row, std::ostream* out)
{
    *out << "compatibility " << int{row.expected.DeviceCompatibility} << ", height " << row.expected.imageSize.Height
         << ", width " << row.expected.imageSize.Width;
}

class DeviceInformation : public OpenDeviceTest, public ::testing::WithParamInterface<InfoRecord> {};

// Height and width are unsigned 16-bit values, low byte first, and the record has the height first
// while Size takes the width first. In the third row the bytes 0x00, 0x80 must give a height of
// 32768 and not -32768, and the compatibility byte 0xFF must give 255 and not -1.
TEST_P(DeviceInformation, HeightAtOffsetFiveWidthAtSevenWithoutSignExtension)
{
    vlxsimSetDeviceInfo(GetParam().record.data());
    EXPECT_EQ(device.get_Information(), GetParam().expected);
}

// 500 = 0x01F4, 400 = 0x0190.
INSTANTIATE_TEST_SUITE_P(
    Device, DeviceInformation,
    ::testing::Values(InfoRecord{{9, 0, 0, 0, 3, 0xF4, 0x01, 0x90, 0x01}, DeviceInfo{3, Size{400, 500}}},
                      InfoRecord{{9, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00}, DeviceInfo{0, Size{0, 65535}}},
                      InfoRecord{{9, 0, 0, 0, 0xFF, 0x00, 0x80, 0xFF, 0xFF}, DeviceInfo{255, Size{65535, 32768}}},
                      InfoRecord{{9, 0, 0, 0, 0, 0, 0, 0, 0}, DeviceInfo::Empty}));

// ---- Image size and serial number -----------------------------------------------------------

TEST_F(IdentityTest, ImageSizeIsWidthThenHeightOfTheSizeRecord)
{
    // Three unrelated numbers, so mixing up width, height and byte count would show. The count of
    // 7 does not match the dimensions, and reading the size must not object to that.
    vlxsimSetImageSize(321, 479, 7);
    EXPECT_EQ(device.get_ImageSize(), (Size{321, 479}));
    EXPECT_EQ(volarin_test::recorded_functions(), std::vector<std::string>{"vlxScanGetImageSize"});
}

TEST_F(IdentityTest, SerialNumberIsTheEightBytesWrittenInPlace)
{
    // The leading 0x00 would cut the result short if it were handled as text, and the bytes from
    // 0x80 up would show a sign error.
    const std::array<std::uint8_t, 8> serial{0x00, 0xFF, 0x10, 0x20, 0x7F, 0x80, 0x01, 0xFE};
    vlxsimSetSerialNumber(serial.data());

    const ByteArray read = device.get_SerialNumber();

    // The expected value has exactly eight bytes, so this comparison checks the length as well as
    // the content.
    EXPECT_EQ(read, ByteArray(serial.begin(), serial.end()));
    const auto calls = recorded_calls_of("vlxScanGetSerialNumber");
    ASSERT_EQ(calls.size(), 1U);
    ASSERT_EQ(calls[0].pointers.size(), 1U);
    // The library wrote straight into the array that the caller receives, without a temporary
    // buffer.
    EXPECT_EQ(calls[0].pointers[0], read.data());
}

} // namespace
