// Image capture: the dose range, the road of one capture, the array the library fills in place,
// the reported byte count, and failures of either call.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using volarin_test::catch_exactly;
using volarin_test::fail_next;
using volarin_test::recorded_calls;
using volarin_test::recorded_functions;
using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::ByteArray;
using VolarinHelper::Device;
using VolarinHelper::InvalidOperationException;
using VolarinHelper::VolarinException;

using Functions = std::vector<std::string>;

// One row describes one capture method, so that the same tests can run against each of them. A
// test calls take on the fixture's open device, then compares the simulator's record of calls with
// function, numbers and pointers. A new capture method needs just a new row, as long as it also
// asks for the size first and then makes a single capture call.
struct Capture {
    const char* name;
    std::function<ByteArray(Device&)> take;
    const char* function;              // the capture call after the size query
    std::vector<std::int64_t> numbers; // its numeric arguments
    std::size_t pointers;              // its pointer arguments: the array, then any parameters
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const Capture& capture, std::ostream* out)
{
    *out << capture.name;
}

// The lambdas hide the different signatures: GetImage needs a dose, and 4 lies inside the accepted
// range of 1 to 7, so it must turn up unchanged in numbers. The other two pass no number at all.
const Capture captures[] = {
    {"GetImage", [](Device& device) { return device.GetImage(4); }, "vlxScanGetImage2", {4}, 1},
    {"GetDarkImage", [](Device& device) { return device.GetDarkImage(); }, "vlxScanGetDarkImage", {}, 1},
    {"GetFrame", [](Device& device) { return device.GetFrame(); }, "vlxScanGetFrame", {}, 2},
};

class CaptureTest : public volarin_test::OpenDeviceTest, public ::testing::WithParamInterface<Capture> {};

// The size query has to come first, because its byte count decides how long the array must be
// before the library can write into it.
TEST_P(CaptureTest, OneSizeQueryThenOneCaptureIntoTheReturnedArray)
{
    const Capture& capture = GetParam();
    const ByteArray image = capture.take(device);

    // 153600 is 320 times 480, one byte for each pixel of the simulator's initial image size.
    ASSERT_EQ(image.size(), 153600U);
    const auto calls = recorded_calls();
    // This is an ASSERT because the lines below index calls[0] and calls[1], which exist only if
    // exactly these two calls were recorded.
    ASSERT_EQ(recorded_functions(), (Functions{"vlxScanGetImageSize", capture.function}));
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[1].handle, handle);
    EXPECT_EQ(calls[1].numbers, capture.numbers);
    ASSERT_EQ(calls[1].pointers.size(), capture.pointers);
    // Written in place: no intermediate buffer, no copy.
    EXPECT_EQ(calls[1].pointers[0], image.data());
    // Only the GetFrame row expects a second pointer. For the others, index 1 would lie past the
    // end of the vector.
    if (capture.pointers > 1) {
        EXPECT_EQ(calls[1].pointers[1], nullptr) << "no frame parameters are passed";
    }
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

TEST_P(CaptureTest, ArrayHasTheReportedLengthAndZerosWhereTheLibraryWroteNothing)
{
    constexpr std::size_t length = 1000;
    constexpr std::size_t written = 100;
    // 25 times 40 is 1000, so the dimensions and the byte count agree and either could be the
    // source of the length.
    vlxsimSetImageSize(25, 40, static_cast<std::int32_t>(length));
    // The simulator now fills bytes 0 to 99 and leaves 100 to 999 alone, so whatever stands there
    // comes from the array's own initialisation.
    vlxsimSetCaptureLimit(static_cast<std::int32_t>(written));

    // Leave freed blocks of the same size full of garbage, so that an array that is not
    // zero-filled would show it.
    for (int round = 0; round < 4; ++round) {
        void* block = std::malloc(length);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, length);
        std::free(block);
    }

    const ByteArray image = GetParam().take(device);
    // The length is asserted first because begin() + written below is valid only if the array
    // holds at least 100 bytes.
    ASSERT_EQ(image.size(), length);
    EXPECT_TRUE(std::all_of(image.begin() + written, image.end(), [](std::uint8_t byte) { return byte == 0; }));
}

TEST_P(CaptureTest, ReportedByteCountOfZeroGivesAnEmptyArrayWithoutACapture)
{
    // A count of 0 is a valid answer and not an error: the result is an empty array, the code
    // stays 0, and the capture function is not called.
    vlxsimSetImageSize(0, 0, 0);
    const ByteArray image = GetParam().take(device);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetImageSize"});
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

TEST_P(CaptureTest, NegativeReportedByteCountIsRefusedWithoutACapture)
{
    // -1 is the negative count nearest to the valid range and INT_MIN the farthest. Converted to
    // an unsigned length without a check, either would ask for an enormous array.
    for (const std::int32_t count : {-1, INT_MIN}) {
        SCOPED_TRACE(count);
        vlxsimSetImageSize(320, 480, count);
        // The record is emptied in each round, so the check for a single size query does not count
        // the round before.
        vlxsimClearCalls();
        const auto error = catch_exactly<InvalidOperationException>([&] { GetParam().take(device); });
        // The result is dereferenced below, so a missing exception has to end the test here.
        ASSERT_TRUE(error);
        EXPECT_NE(error->get_Message().find(std::to_string(count)), std::string::npos) << error->get_Message();
        EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetImageSize"});
        // The query itself succeeded and the refusal is the wrapper's own, so the code stays 0
        // even though an exception was thrown.
        EXPECT_EQ(device.get_LastErrorCode(), 0);
    }
}

TEST_P(CaptureTest, FailedSizeQueryMakesNoCaptureAndKeepsTheDeviceOpen)
{
    fail_next("vlxScanGetImageSize", VLXSIM_ERROR_INVALID_HANDLE);
    const auto error = catch_exactly<VolarinException>([&] { GetParam().take(device); });
    ASSERT_TRUE(error);
    // The simulator's codes are unsigned 32-bit values and the wrapper reports signed ones. The
    // cast keeps the bits, so both sides compare alike.
    EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_HANDLE));
    EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetImageSize"});
    EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_HANDLE));

    // The injected failure is used up by the first attempt, so a full capture now shows that the
    // device was not closed by the error.
    EXPECT_EQ(GetParam().take(device).size(), 153600U);
}

TEST_P(CaptureTest, FailedCaptureKeepsTheDeviceOpenWithTheCode)
{
    // The top bit is set, so the code is negative once signed: 0x8000001F becomes -2147483617. A
    // conversion that clamped or dropped that bit would fail here.
    constexpr std::uint32_t code = 0x8000001FU;
    // The failure is tied to the row's capture function, so the size query before it still
    // succeeds and the error comes from the second call.
    fail_next(GetParam().function, code);
    const auto error = catch_exactly<VolarinException>([&] { GetParam().take(device); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(code));
    EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(code));

    EXPECT_EQ(GetParam().take(device).size(), 153600U);
    // A successful call puts the code back to 0, so a stale failure does not outlive it.
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Device, CaptureTest, ::testing::ValuesIn(captures),
                         [](const ::testing::TestParamInfo<Capture>& info) { return std::string(info.param.name); });

// ---- The dose -------------------------------------------------------------------------------

class DoseRange : public volarin_test::OpenDeviceTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(DoseRange, OutsideOneToSevenFailsBeforeAnyCall)
{
    const std::int32_t dose = GetParam();
    // A previous failure's code, which the refused call must leave alone.
    fail_next("vlxScanGetSerialNumber", VLXSIM_ERROR_INVALID_ARGUMENT);
    // This uses up the injected failure and leaves its code behind. The record is then cleared, so
    // the count of 0 below covers the refused GetImage alone.
    EXPECT_THROW(device.get_SerialNumber(), VolarinException);
    vlxsimClearCalls();

    // An if instead of an ASSERT lets the checks on the call count and the code run even when the
    // exception is missing.
    if (const auto error = catch_exactly<ArgumentOutOfRangeException>([&] { device.GetImage(dose); })) {
        EXPECT_EQ(error->get_ParamName(), "dose");
    }
    EXPECT_EQ(vlxsimCallCount(), 0U);
    EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_ARGUMENT));
}

// 0 and 8 are the nearest values outside the range. The extremes would expose a check that
// subtracts or narrows the dose before comparing.
INSTANTIATE_TEST_SUITE_P(Device, DoseRange, ::testing::Values(0, 8, -1, INT_MIN, INT_MAX));

class DoseAccepted : public volarin_test::OpenDeviceTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(DoseAccepted, ReachesTheLibraryUnchanged)
{
    const std::int32_t dose = GetParam();
    device.GetImage(dose);
    const auto calls = volarin_test::recorded_calls_of("vlxScanGetImage2");
    ASSERT_EQ(calls.size(), 1U);
    // The braces build a vector with the dose as its one element. Parentheses would build one with
    // that many zeros.
    EXPECT_EQ(calls[0].numbers, std::vector<std::int64_t>{dose});
}

// Both ends of the range belong to it, which together with the refused 0 and 8 fixes the limits
// exactly.
INSTANTIATE_TEST_SUITE_P(Device, DoseAccepted, ::testing::Values(1, 7));

} // namespace
