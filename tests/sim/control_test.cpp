// The control interface: scripted failures, the call record, counters, reset and fast mode.
#include "last_error.hpp"
#include "support/simulator.hpp"
#include "vlxVolarin.h"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vlxsim_test::last_error;
using vlxsim_test::set_last_error;
using volarin_test::recorded_calls;
using volarin_test::RecordedCall;

class ControlTest : public volarin_test::SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        handle = vlxScanOpenDevice();
        ASSERT_NE(handle, nullptr);
        vlxsimClearCalls();
    }

    void TearDown() override
    {
        vlxScanCloseDevice(handle);
        SimulatorTest::TearDown();
    }

    std::int32_t finger() { return vlxScanIsFingerPresent(handle, nullptr); }

    void* handle = nullptr;
};

TEST_F(ControlTest, AScriptedFailureLastsForItsCount)
{
    ASSERT_EQ(vlxsimFail("vlxScanIsFingerPresent", 31, 2), 1);
    for (int call = 0; call < 2; ++call) {
        set_last_error(0);
        EXPECT_EQ(finger(), 0);
        EXPECT_EQ(last_error(), 31U);
    }
    EXPECT_EQ(finger(), 1);

    ASSERT_EQ(vlxsimFail("vlxScanIsFingerPresent", 0xFFFFFFFFU, VLXSIM_ALWAYS), 1);
    for (int call = 0; call < 5; ++call) {
        EXPECT_EQ(finger(), 0);
        EXPECT_EQ(last_error(), 0xFFFFFFFFU);
    }
    ASSERT_EQ(vlxsimFail("vlxScanIsFingerPresent", 31, 0), 1);
    EXPECT_EQ(finger(), 1);
}

TEST_F(ControlTest, AScriptedFailureMayLeaveZero)
{
    ASSERT_EQ(vlxsimFail("vlxScanIsFingerPresent", 0, 1), 1);
    set_last_error(77);
    EXPECT_EQ(finger(), 0);
    EXPECT_EQ(last_error(), 0U);
}

TEST_F(ControlTest, UnknownFunctionNamesAreRefused)
{
    EXPECT_EQ(vlxsimFail("vlxScanGetImage3", 1, 1), 0);
    EXPECT_EQ(vlxsimFail("", 1, 1), 0);
    EXPECT_EQ(vlxsimFail(nullptr, 1, 1), 0);
    EXPECT_EQ(vlxsimFailForHandle(handle, "vlxsimReset", 1, 1), 0);
}

TEST_F(ControlTest, AScriptedFailureChangesNothing)
{
    vlxsimFail("vlxScanSetOptions", 5, 1);
    vlxsimFail("vlxScanSaveExtMemory", 5, 1);
    vlxsimFail("vlxScanCloseDevice", 5, 1);
    vlxsimFail("vlxScanGetImage2", 5, 1);

    EXPECT_EQ(vlxScanSetOptions(handle, 7, 7), 0);
    EXPECT_EQ(vlxsimGetOptions(), 0U);
    const std::uint8_t byte = 0x5A;
    EXPECT_EQ(vlxScanSaveExtMemory(handle, &byte, 0, 1), 0);
    std::uint8_t read = 0xFF;
    ASSERT_EQ(vlxScanRestoreExtMemory(handle, &read, 0, 1), 1);
    EXPECT_EQ(read, 0);
    vlxScanCloseDevice(handle);
    EXPECT_EQ(vlxsimOpenHandleCount(), 1) << "a failed close leaves the handle open";
    std::vector<std::uint8_t> image(320 * 480, 0xAB);
    EXPECT_EQ(vlxScanGetImage2(handle, 4, image.data()), 0);
    EXPECT_EQ(image, std::vector<std::uint8_t>(320 * 480, 0xAB));
}

TEST_F(ControlTest, EachKindOfFunctionReportsAScriptedFailureItsOwnWay)
{
    vlxsimFail("vlxGetBaseInterfaceNumber", 21, 1);
    vlxsimFail("vlxScanOpenDevice", 22, 1);
    vlxsimFail("vlxScanGetInterfaces", 23, 1);

    set_last_error(0);
    EXPECT_EQ(vlxGetBaseInterfaceNumber(), -1);
    EXPECT_EQ(last_error(), 21U);
    EXPECT_EQ(vlxScanOpenDevice(), nullptr);
    EXPECT_EQ(last_error(), 22U);
    __VLXSCAN_INTERFACES_LIST list{};
    EXPECT_EQ(vlxScanGetInterfaces(&list), 0);
    EXPECT_EQ(last_error(), 23U);
    EXPECT_EQ(vlxsimOpenHandleCount(), 1);
}

TEST_F(ControlTest, AFailureForOneHandleLeavesTheOthersAlone)
{
    void* other = vlxScanOpenDevice();
    ASSERT_EQ(vlxsimFailForHandle(other, "vlxScanIsFingerPresent", 40, VLXSIM_ALWAYS), 1);
    EXPECT_EQ(finger(), 1);
    EXPECT_EQ(vlxScanIsFingerPresent(other, nullptr), 0);
    EXPECT_EQ(last_error(), 40U);

    vlxsimClearFailures();
    EXPECT_EQ(vlxScanIsFingerPresent(other, nullptr), 1);
    vlxScanCloseDevice(other);
}

TEST_F(ControlTest, TheRecordKeepsEveryArgumentAsPassed)
{
    const std::array<std::uint8_t, 7> code = {1, 2, 3, 4, 5, 6, 7};
    const std::array<std::uint8_t, 7> data = {8, 9, 10, 11, 12, 13, 14};
    const std::vector<std::uint8_t> memory = {21, 22, 23, 24, 25, 26};
    const std::string name = "trace.log";

    ASSERT_EQ(vlxScanSetOptions(handle, 2, 0xF2), 1);
    ASSERT_EQ(vlxScanSetDiodesStatus(handle, 255, 0), 1);
    EXPECT_EQ(vlxScanSaveSecret7Bytes(handle, code.data(), data.data()), 0);
    ASSERT_EQ(vlxScanSaveExtMemory(handle, memory.data(), 10, 4), 1);
    ASSERT_EQ(vlxSetLoggingFacilityLevel(5, 2, name.c_str()), 1);
    ASSERT_EQ(vlxSetLoggingFacilityLevel(1, 0, nullptr), 1);
    void* opened = vlxScanOpenDeviceOnInterface(0);

    const std::vector<RecordedCall> calls = recorded_calls();
    ASSERT_EQ(calls.size(), 7U);

    EXPECT_EQ(calls[0].function, "vlxScanSetOptions");
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{2, 0xF2}));
    EXPECT_EQ(calls[0].result, 1);
    EXPECT_EQ(calls[0].last_error, 0U);

    EXPECT_EQ(calls[1].numbers, (std::vector<std::int64_t>{255, 0}));

    EXPECT_EQ(calls[2].function, "vlxScanSaveSecret7Bytes");
    EXPECT_EQ(calls[2].pointers, (std::vector<const void*>{code.data(), data.data()}));
    EXPECT_EQ(calls[2].input, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(calls[2].result, 0);
    EXPECT_EQ(calls[2].last_error, VLXSIM_ERROR_ACCESS_DENIED);

    EXPECT_EQ(calls[3].numbers, (std::vector<std::int64_t>{10, 4}));
    EXPECT_EQ(calls[3].pointers, (std::vector<const void*>{memory.data()}));
    EXPECT_EQ(calls[3].input, (std::vector<std::uint8_t>{21, 22, 23, 24})) << "count bytes, not the whole array";

    EXPECT_EQ(calls[4].handle, nullptr);
    EXPECT_EQ(calls[4].numbers, (std::vector<std::int64_t>{5, 2}));
    EXPECT_EQ(calls[4].pointers, (std::vector<const void*>{name.c_str()}));
    EXPECT_TRUE(calls[4].has_text);
    EXPECT_EQ(calls[4].text, "trace.log");
    EXPECT_FALSE(calls[5].has_text);
    EXPECT_EQ(calls[5].pointers, (std::vector<const void*>{nullptr}));

    EXPECT_EQ(calls[6].function, "vlxScanOpenDeviceOnInterface");
    EXPECT_EQ(calls[6].numbers, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(calls[6].result, 1);
    EXPECT_EQ(calls[6].opened_handle, opened);
    vlxScanCloseDevice(opened);
}

TEST_F(ControlTest, OutOfRangeMemoryDataIsNotRead)
{
    const std::uint8_t byte = 1;
    EXPECT_EQ(vlxScanSaveExtMemory(handle, &byte, 4096, 1000), 0);
    const std::vector<RecordedCall> calls = recorded_calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_TRUE(calls[0].input.empty());
    EXPECT_EQ(calls[0].last_error, VLXSIM_ERROR_OUT_OF_RANGE);
}

TEST_F(ControlTest, CallsCanBeCountedAndCleared)
{
    finger();
    finger();
    vlxScanSetOptions(handle, 1, 1);
    EXPECT_EQ(vlxsimCallCount(), 3U);
    EXPECT_EQ(vlxsimCountCalls("vlxScanIsFingerPresent"), 2U);
    EXPECT_EQ(vlxsimCountCalls("nothing"), 0U);
    vlxsimCall call{};
    EXPECT_EQ(vlxsimGetCall(3, &call), 0);
    EXPECT_EQ(vlxsimGetCall(0, nullptr), 0);
    vlxsimClearCalls();
    EXPECT_EQ(vlxsimCallCount(), 0U);
}

TEST_F(ControlTest, ResetReturnsToTheDefaults)
{
    const std::array<std::uint16_t, 12> words{};
    vlxsimSetImageSize(1, 1, 1);
    vlxsimSetVersion(words.data());
    vlxsimSetOptions(7);
    vlxsimSetMemorySize(10);
    vlxsimFail("vlxScanGetImageSize", 1, VLXSIM_ALWAYS);
    vlxSetBaseInterface(9);
    const std::uint8_t byte = 0x77;
    vlxScanSaveExtMemory(handle, &byte, 0, 1);

    vlxsimReset();
    handle = vlxScanOpenDevice();
    __VLXSCAN_IMAGE_SIZE size{};
    ASSERT_EQ(vlxScanGetImageSize(handle, &size), 1);
    EXPECT_EQ(size.nWidth, 320);
    EXPECT_EQ(size.nHeight, 480);
    EXPECT_EQ(size.nImageSize, 153600);
    __VLXSCAN_VERSION_INFO version{28, {}, {}, {}};
    ASSERT_EQ(vlxScanGetVersion(handle, &version), 1);
    EXPECT_EQ(version.wAPI[0], 3);
    EXPECT_EQ(vlxsimGetOptions(), 0U);
    std::int32_t memory_size = 0;
    ASSERT_EQ(vlxScanGetExtMemorySize(handle, &memory_size), 1);
    EXPECT_EQ(memory_size, 4096);
    std::uint8_t read = 0xFF;
    ASSERT_EQ(vlxScanRestoreExtMemory(handle, &read, 0, 1), 1);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(vlxGetBaseInterfaceNumber(), 0);
}

TEST_F(ControlTest, FastModeDrawsAndRecordsNothing)
{
    vlxsimSetFastMode(1);
    std::vector<std::uint8_t> image(320 * 480, 0xAB);
    EXPECT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    EXPECT_EQ(vlxScanGetFrame(handle, image.data(), nullptr), 1);
    EXPECT_EQ(image, std::vector<std::uint8_t>(320 * 480, 0xAB));
    EXPECT_EQ(finger(), 1);
    EXPECT_EQ(vlxsimCallCount(), 0U);
    // Neither does a memory transfer copy, though its range is still checked.
    const std::vector<std::uint8_t> written(64, 0x5A);
    EXPECT_EQ(vlxScanSaveExtMemory(handle, written.data(), 0, 64), 1);
    std::vector<std::uint8_t> read(64, 0xAB);
    EXPECT_EQ(vlxScanRestoreExtMemory(handle, read.data(), 0, 64), 1);
    EXPECT_EQ(read, std::vector<std::uint8_t>(64, 0xAB));
    EXPECT_EQ(vlxScanRestoreExtMemory(handle, read.data(), 4090, 64), 0);
    EXPECT_EQ(last_error(), VLXSIM_ERROR_OUT_OF_RANGE);
    // Still a scanner: handles and scripted failures hold.
    EXPECT_EQ(vlxScanGetImage2(nullptr, 4, image.data()), 0);
    EXPECT_EQ(last_error(), VLXSIM_ERROR_INVALID_HANDLE);

    vlxsimReset();
    handle = vlxScanOpenDevice();
    EXPECT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    EXPECT_NE(image, std::vector<std::uint8_t>(320 * 480, 0xAB)) << "reset ends fast mode";
    EXPECT_EQ(vlxScanSaveExtMemory(handle, written.data(), 0, 64), 1);
    EXPECT_EQ(vlxScanRestoreExtMemory(handle, read.data(), 0, 64), 1);
    EXPECT_EQ(read, written);
}

// The true minutiae of the last capture, as many as there are and as many as fit.
std::vector<vlxsimMinutia> true_minutiae(int& known)
{
    std::size_t count = 99;
    known = vlxsimGetTrueMinutiae(nullptr, 0, &count);
    std::vector<vlxsimMinutia> minutiae(count);
    std::size_t again = 0;
    EXPECT_EQ(vlxsimGetTrueMinutiae(minutiae.data(), minutiae.size(), &again), known);
    EXPECT_EQ(again, count);
    return minutiae;
}

// Polls until the finger's presence is `wanted`; false if that takes longer than a loaded machine
// could need.
bool finger_becomes(void* handle, bool wanted)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if ((vlxScanIsFingerPresent(handle, nullptr) != 0) == wanted) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(ControlTest, ALiftingFingerComesBackAsTheNextTouchsFinger)
{
    EXPECT_EQ(vlxsimSetFingerLift(0, 10), 0);
    EXPECT_EQ(vlxsimSetFingerLift(10, -1), 0);
    const std::array<std::uint32_t, 2> fingers{7, 9};
    EXPECT_EQ(vlxsimSetFingerIdentities(nullptr, 2), 0);
    EXPECT_EQ(vlxsimSetFingerIdentities(fingers.data(), 0), 0);
    const std::vector<std::uint32_t> too_many(VLXSIM_MAX_TOUCH_FINGERS + 1, 1);
    EXPECT_EQ(vlxsimSetFingerIdentities(too_many.data(), too_many.size()), 0);

    // What finger 9 shows at the second capture after a reset.
    std::vector<std::uint8_t> image(320 * 480);
    vlxsimSetFingerIdentity(9);
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    std::vector<std::uint8_t> finger_nine(320 * 480);
    ASSERT_EQ(vlxScanGetImage2(handle, 4, finger_nine.data()), 1);

    vlxsimReset();
    handle = vlxScanOpenDevice();
    vlxsimSetFingerPresent(0);
    ASSERT_EQ(vlxsimSetFingerIdentities(fingers.data(), fingers.size()), 1);
    ASSERT_EQ(vlxsimSetFingerLift(30, 30), 1);
    EXPECT_EQ(finger(), 1) << "lift mode ends what vlxsimSetFingerPresent set";
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    EXPECT_EQ(vlxsimGetTouchCount(), 0U);
    ASSERT_TRUE(finger_becomes(handle, false)) << "the finger never lifted";
    ASSERT_TRUE(finger_becomes(handle, true)) << "the finger never came back";
    EXPECT_EQ(vlxsimGetTouchCount(), 1U);
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    EXPECT_EQ(image, finger_nine);
    vlxsimReset();
    EXPECT_EQ(vlxsimGetTouchCount(), 0U);
}

TEST_F(ControlTest, ImpressionsAreNormalOrHardUntilReset)
{
    EXPECT_EQ(vlxsimSetImpressions(2), 0);
    EXPECT_EQ(vlxsimSetImpressions(-1), 0);
    // The first capture after a reset, with the impressions set before it (none: as reset left them).
    const auto first_capture = [this](std::optional<std::int32_t> impressions) {
        vlxsimReset();
        if (impressions) {
            EXPECT_EQ(vlxsimSetImpressions(*impressions), 1);
        }
        handle = vlxScanOpenDevice();
        std::vector<std::uint8_t> image(320 * 480);
        EXPECT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
        return image;
    };
    const std::vector<std::uint8_t> normal = first_capture(std::nullopt);
    EXPECT_EQ(first_capture(VLXSIM_IMPRESSIONS_NORMAL), normal);
    EXPECT_NE(first_capture(VLXSIM_IMPRESSIONS_HARD), normal);
    EXPECT_EQ(first_capture(std::nullopt), normal) << "reset goes back to normal impressions";
}

TEST_F(ControlTest, TrueMinutiaeAreThoseOfTheLastDrawnCapture)
{
    int known = 1;
    EXPECT_TRUE(true_minutiae(known).empty());
    EXPECT_EQ(known, 0) << "no capture yet";

    std::vector<std::uint8_t> image(320 * 480);
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    const std::vector<vlxsimMinutia> first = true_minutiae(known);
    EXPECT_EQ(known, 1);
    ASSERT_GE(first.size(), 20U);
    for (const vlxsimMinutia& minutia : first) {
        EXPECT_TRUE(minutia.x >= 0 && minutia.x < 320 && minutia.y >= 0 && minutia.y < 480);
        EXPECT_TRUE(minutia.type == VLXSIM_MINUTIA_ENDING || minutia.type == VLXSIM_MINUTIA_BIFURCATION);
    }
    // A short buffer takes what fits and still learns the count.
    std::vector<vlxsimMinutia> two(2);
    std::size_t count = 0;
    EXPECT_EQ(vlxsimGetTrueMinutiae(two.data(), two.size(), &count), 1);
    EXPECT_EQ(count, first.size());
    EXPECT_EQ(two[1].x, first[1].x);
    EXPECT_EQ(vlxsimGetTrueMinutiae(two.data(), two.size(), nullptr), 0);

    // The next capture places the finger anew; the dark image leaves the truth alone.
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    const std::vector<vlxsimMinutia> second = true_minutiae(known);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second.front().x * 1000 + second.front().y, first.front().x * 1000 + first.front().y);
    ASSERT_EQ(vlxScanGetDarkImage(handle, image.data()), 1);
    EXPECT_EQ(true_minutiae(known).size(), second.size());

    vlxsimSetFingerPresent(0);
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    EXPECT_TRUE(true_minutiae(known).empty());
    EXPECT_EQ(known, 1) << "no finger: known to have no minutiae";

    vlxsimSetFingerPresent(1);
    vlxsimSetFastMode(1);
    ASSERT_EQ(vlxScanGetImage2(handle, 4, image.data()), 1);
    EXPECT_TRUE(true_minutiae(known).empty());
    EXPECT_EQ(known, 0) << "fast mode draws nothing";
}

} // namespace
