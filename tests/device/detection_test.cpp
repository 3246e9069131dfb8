// Finger detection and the three switches of the option word.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using volarin_test::fail_next;
using volarin_test::OpenDeviceTest;
using volarin_test::recorded_calls_of;
using VolarinHelper::Device;
using VolarinHelper::VolarinException;

// ---- Reading the switches -------------------------------------------------------------------

struct OptionWord {
    // The word given to the simulator. Bit 1 stands for fake finger detection, 2 for the fast
    // method and 4 for the long image, so 5 = 1 + 4 expects true, false, true.
    std::uint32_t options;
    bool detect_fake_finger;
    bool fast_finger_detect_method;
    bool receive_long_image;
};

void PrintTo(const OptionWord& row, std::ostream* out)
{
    *out << "options " << row.options;
}

class OptionRead : public OpenDeviceTest, public ::testing::WithParamInterface<OptionWord> {};

// The word is set directly in the simulator and not through the setters, so a setter and a getter
// that share the same wrong bit cannot hide each other.
TEST_P(OptionRead, EachSwitchReadsItsOwnBit)
{
    const OptionWord& row = GetParam();
    vlxsimSetOptions(row.options);
    EXPECT_EQ(device.get_DetectFakeFinger(), row.detect_fake_finger);
    EXPECT_EQ(device.get_FastFingerDetectMethod(), row.fast_finger_detect_method);
    EXPECT_EQ(device.get_ReceiveLongImage(), row.receive_long_image);
    // The system keeps no copy: every read asks the library.
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetOptions"), 3U);
}

INSTANTIATE_TEST_SUITE_P(Device, OptionRead,
                         ::testing::Values(OptionWord{5, true, false, true}, OptionWord{0, false, false, false},
                                           OptionWord{2, false, true, false}, OptionWord{7, true, true, true},
                                           // Bits the system does not know change nothing.
                                           OptionWord{0xFFFFFFF8U, false, false, false},
                                           OptionWord{0x80000002U, false, true, false}));

// ---- Writing the switches -------------------------------------------------------------------

struct OptionWrite {
    const char* name;
    // A pointer to the setter under test, so one test body can serve all three switches.
    void (Device::*set)(bool);
    bool value;
    // The bit the setter is allowed to touch.
    std::uint32_t mask;
    // The bit's new state: equal to mask for switching on, 0 for switching off. It has no bits
    // outside mask.
    std::uint32_t flags;
};

void PrintTo(const OptionWrite& row, std::ostream* out)
{
    *out << row.name << "(" << row.value << ")";
}

class OptionSet : public OpenDeviceTest, public ::testing::WithParamInterface<OptionWrite> {};

// The setter names its bit in the mask and leaves the merging to the library, so it needs no read
// of the old word. For FastFingerDetectMethod switched on, the word starts as 0xFFFFFFFD, the call
// carries 2 and 2, and the word ends as 0xFFFFFFFF. Switched off, it starts as 0xFFFFFFFF, the
// call carries 2 and 0, and it ends as 0xFFFFFFFD.
TEST_P(OptionSet, PassesItsOwnBitAsMaskAndLeavesTheOthers)
{
    const OptionWrite& row = GetParam();
    // The switch's bit the opposite of the value written, every other bit set.
    const std::uint32_t before = row.value ? ~row.mask : 0xFFFFFFFFU;
    // Starting from the opposite state makes the write visible: a call without effect would leave
    // the word different from the expected one.
    vlxsimSetOptions(before);

    (device.*row.set)(row.value);

    const auto calls = recorded_calls_of("vlxScanSetOptions");
    // One call and no more, which also guards the calls[0] accesses below.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{row.mask, row.flags}));
    // The expected word keeps the old bits outside the mask and takes the masked bit from flags. A
    // setter that wrote the whole word would clear the others.
    EXPECT_EQ(vlxsimGetOptions(), (before & ~row.mask) | row.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Device, OptionSet,
    ::testing::Values(OptionWrite{"DetectFakeFinger", &Device::set_DetectFakeFinger, true, 1, 1},
                      OptionWrite{"DetectFakeFinger", &Device::set_DetectFakeFinger, false, 1, 0},
                      OptionWrite{"FastFingerDetectMethod", &Device::set_FastFingerDetectMethod, true, 2, 2},
                      OptionWrite{"FastFingerDetectMethod", &Device::set_FastFingerDetectMethod, false, 2, 0},
                      OptionWrite{"ReceiveLongImage", &Device::set_ReceiveLongImage, true, 4, 4},
                      OptionWrite{"ReceiveLongImage", &Device::set_ReceiveLongImage, false, 4, 0}));

// Two switches are changed in turn to show that they do not disturb each other. From a word of 0
// the steps give 4, then 5, then 4 again, so only the long image switch reads true at the end.
TEST_F(OpenDeviceTest, SwitchesRoundTripThroughTheLibrary)
{
    device.set_ReceiveLongImage(true);
    device.set_DetectFakeFinger(true);
    device.set_DetectFakeFinger(false);
    EXPECT_FALSE(device.get_DetectFakeFinger());
    EXPECT_FALSE(device.get_FastFingerDetectMethod());
    EXPECT_TRUE(device.get_ReceiveLongImage());
}

// ---- Finger presence ------------------------------------------------------------------------

using FingerTest = OpenDeviceTest;

TEST_F(FingerTest, PresentFingerReadsTrueAndResetsTheCode)
{
    // A failed read first leaves a nonzero code, so the 0 expected after the successful read
    // proves a reset and not just an untouched initial value.
    fail_next("vlxScanIsFingerPresent", VLXSIM_ERROR_NO_DEVICE);
    ASSERT_FALSE(device.get_IsFingerPresent());

    EXPECT_TRUE(device.get_IsFingerPresent());
    EXPECT_EQ(device.get_LastErrorCode(), 0);
    const auto calls = recorded_calls_of("vlxScanIsFingerPresent");
    // The failed read is recorded too, so the successful one is calls[1].
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].handle, handle);
    ASSERT_EQ(calls[1].pointers.size(), 1U);
    EXPECT_EQ(calls[1].pointers[0], nullptr) << "no frame parameters are passed";
}

TEST_F(FingerTest, AbsentFingerReadsFalseWithNoCode)
{
    // After a failed query, so that a stale code would show.
    fail_next("vlxScanIsFingerPresent", VLXSIM_ERROR_NO_DEVICE);
    ASSERT_FALSE(device.get_IsFingerPresent());
    ASSERT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_NO_DEVICE));

    // From here on the simulator answers without an error that no finger is there, unlike the
    // injected failure above.
    vlxsimSetFingerPresent(0);
    EXPECT_FALSE(device.get_IsFingerPresent());
    EXPECT_EQ(device.get_LastErrorCode(), 0) << "no finger is an answer, not a failure";
    const auto calls = recorded_calls_of("vlxScanIsFingerPresent");
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].result, 0);
    // False means either no finger or a failed query. A caller can tell them apart only by the
    // code, which has to be 0 for a real answer.
    EXPECT_EQ(calls[1].last_error, 0U);
}

// A failed presence query is reported through the code and not by an exception, unlike the capture
// and memory calls. A polling loop can therefore read the property without a handler, but has to
// look at the code.
TEST_F(FingerTest, LibraryFailureReadsFalseAndNeverThrows)
{
    // 0xFFFFFFFF becomes -1 as a signed code and must still be kept as a failure.
    for (const std::uint32_t code : {VLXSIM_ERROR_INVALID_HANDLE, 0xFFFFFFFFU}) {
        SCOPED_TRACE(code);
        fail_next("vlxScanIsFingerPresent", code);
        // It starts as true, so the check for false passes only if the property really returned
        // and assigned a value.
        bool present = true;
        EXPECT_NO_THROW(present = device.get_IsFingerPresent());
        EXPECT_FALSE(present);
        EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(code));
    }
}

} // namespace
