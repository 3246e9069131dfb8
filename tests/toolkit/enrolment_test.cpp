// Enrolling a finger that lifts between captures, refusing a changed one, stopping, disposing
// from another thread, and verifying and identifying against what was enrolled.
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Enrolment.hpp>

#include <support/exceptions.hpp>
#include <support/simulator.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using VolarinHelper::ArgumentException;
using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::Toolkit::Enrol;
using VolarinHelper::Toolkit::Enrolment;
using VolarinHelper::Toolkit::EnrolmentFailedException;
using VolarinHelper::Toolkit::EnrolOptions;
using VolarinHelper::Toolkit::EnrolProgress;
using VolarinHelper::Toolkit::EnrolRefusal;
using VolarinHelper::Toolkit::EnrolStage;
using VolarinHelper::Toolkit::Gallery;
using VolarinHelper::Toolkit::Identification;
using VolarinHelper::Toolkit::OperationCanceledException;
using VolarinHelper::Toolkit::RecognitionOptions;
using VolarinHelper::Toolkit::SharedDevice;
using VolarinHelper::Toolkit::Verification;

class EnrolmentTest : public toolkit_test::ToolkitTest {
protected:
    void SetUp() override
    {
        toolkit_test::ToolkitTest::SetUp();
        // Quick enough to run unattended, slower than a poll so that every lift is seen.
        ASSERT_EQ(vlxsimSetFingerLift(20, 20), 1);
    }

    // The person's finger at each touch in turn.
    static void touch_fingers(const std::vector<std::uint32_t>& fingers)
    {
        ASSERT_EQ(vlxsimSetFingerIdentities(fingers.data(), fingers.size()), 1);
    }

    static EnrolOptions quick_options()
    {
        EnrolOptions options;
        options.Capture.PollInterval = 2ms;
        return options;
    }

    static RecognitionOptions quick_recognition()
    {
        RecognitionOptions options;
        options.Capture.PollInterval = 2ms;
        return options;
    }
};

struct Heard {
    EnrolStage stage;
    std::int32_t capture;
    EnrolRefusal refusal;
};

std::vector<Heard> stages_of(const std::vector<EnrolProgress>& progress)
{
    std::vector<Heard> heard;
    for (const EnrolProgress& step : progress) {
        if (step.Stage != EnrolStage::Quality) {
            heard.push_back({step.Stage, step.Capture, step.Refusal});
        }
    }
    return heard;
}

bool operator==(const Heard& left, const Heard& right)
{
    return left.stage == right.stage && left.capture == right.capture && left.refusal == right.refusal;
}

std::ostream& operator<<(std::ostream& out, const Heard& heard)
{
    return out << "{stage " << static_cast<int>(heard.stage) << ", capture " << heard.capture << ", refusal "
               << static_cast<int>(heard.refusal) << "}";
}

TEST_F(EnrolmentTest, ThreeTouchesOfOneFingerAreAccepted)
{
    std::vector<EnrolProgress> progress;
    EnrolOptions options = quick_options();
    options.KeepImages = true;
    options.Progress = [&progress](const EnrolProgress& step) {
        EXPECT_EQ(step.Captures, 3);
        EXPECT_EQ(step.Attempt != nullptr, step.Stage == EnrolStage::Quality);
        progress.push_back(step);
    };
    const Enrolment enrolment = Enrol(device, options);

    ASSERT_EQ(enrolment.Templates.size(), 3U);
    ASSERT_EQ(enrolment.Images.size(), 3U);
    EXPECT_EQ(enrolment.Refused, 0);
    for (const auto& view : enrolment.Templates) {
        EXPECT_FALSE(view.Minutiae.empty());
    }
    // Each capture is a touch of its own: the finger lifted and came back between them.
    EXPECT_EQ(vlxsimGetTouchCount(), 2U);
    const std::vector<Heard> expected{
        {EnrolStage::Capture, 1, EnrolRefusal::None},  {EnrolStage::Accepted, 1, EnrolRefusal::None},
        {EnrolStage::Lift, 2, EnrolRefusal::None},     {EnrolStage::Capture, 2, EnrolRefusal::None},
        {EnrolStage::Accepted, 2, EnrolRefusal::None}, {EnrolStage::Lift, 3, EnrolRefusal::None},
        {EnrolStage::Capture, 3, EnrolRefusal::None},  {EnrolStage::Accepted, 3, EnrolRefusal::None},
    };
    EXPECT_EQ(stages_of(progress), expected);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                            [](const EnrolProgress& step) { return step.Stage == EnrolStage::Quality; }));
}

TEST_F(EnrolmentTest, AChangedFingerIsRefusedAndTheRightOneCompletesTheEnrolment)
{
    touch_fingers({1, 2, 1});
    std::vector<EnrolProgress> progress;
    EnrolOptions options = quick_options();
    options.Progress = [&progress](const EnrolProgress& step) { progress.push_back(step); };
    const Enrolment enrolment = Enrol(device, options);

    EXPECT_EQ(enrolment.Templates.size(), 3U);
    EXPECT_EQ(enrolment.Refused, 1);
    const std::vector<Heard> expected{
        {EnrolStage::Capture, 1, EnrolRefusal::None},     {EnrolStage::Accepted, 1, EnrolRefusal::None},
        {EnrolStage::Lift, 2, EnrolRefusal::None},        {EnrolStage::Capture, 2, EnrolRefusal::None},
        {EnrolStage::Refused, 2, EnrolRefusal::Mismatch}, {EnrolStage::Lift, 2, EnrolRefusal::None},
        {EnrolStage::Capture, 2, EnrolRefusal::None},     {EnrolStage::Accepted, 2, EnrolRefusal::None},
        {EnrolStage::Lift, 3, EnrolRefusal::None},        {EnrolStage::Capture, 3, EnrolRefusal::None},
        {EnrolStage::Accepted, 3, EnrolRefusal::None},
    };
    EXPECT_EQ(stages_of(progress), expected);
    for (const EnrolProgress& step : progress) {
        if (step.Stage == EnrolStage::Refused) {
            EXPECT_EQ(step.RetriesLeft, 2);
            EXPECT_LT(step.Score, VolarinHelper::Toolkit::ThresholdForFalseMatchRate(options.FalseMatchRate));
        }
    }
}

TEST_F(EnrolmentTest, RefusalsPastTheRetriesEndTheEnrolment)
{
    touch_fingers({1, 2, 3, 4});
    EnrolOptions options = quick_options();
    options.MaxRetries = 1;
    volarin_test::catch_exactly<EnrolmentFailedException>([&] { static_cast<void>(Enrol(device, options)); });
    // The first touch was accepted, the next two refused.
    EXPECT_EQ(vlxsimGetTouchCount(), 2U);
}

TEST_F(EnrolmentTest, AStopRequestEndsTheEnrolment)
{
    std::stop_source stop;
    EnrolOptions options = quick_options();
    options.Stop = stop.get_token();
    options.Progress = [&stop](const EnrolProgress& step) {
        if (step.Stage == EnrolStage::Lift) {
            stop.request_stop();
        }
    };
    volarin_test::catch_exactly<OperationCanceledException>([&] { static_cast<void>(Enrol(device, options)); });
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetImage2"), 1U);
}

TEST_F(EnrolmentTest, DisposingFromAnotherThreadEndsTheEnrolmentBeforeAnyCallOnTheClosedHandle)
{
    toolkit_test::lift_finger(); // nobody comes: the enrolment waits until the device goes
    EnrolOptions options = quick_options();
    options.Capture.Timeout = VolarinHelper::Toolkit::WaitOptions::NoTimeout;
    device.Dispose(); // each round opens its own
    // After more and more queries, so that the disposal also meets a pause as it ends.
    for (const std::uint64_t queries : {1U, 2U, 3U, 5U, 8U, 13U, 21U}) {
        SCOPED_TRACE(queries);
        VolarinHelper::Device round;
        round.Open();
        vlxsimClearCalls();
        SharedDevice shared(round);
        std::optional<OperationCanceledException> ended;
        std::thread enrolling([&] {
            ended = volarin_test::catch_exactly<OperationCanceledException>(
                [&] { static_cast<void>(Enrol(shared, options)); });
        });
        while (vlxsimCountCalls("vlxScanIsFingerPresent") < queries) {
            std::this_thread::sleep_for(100us);
        }
        shared.Dispose();
        enrolling.join();
        EXPECT_TRUE(ended.has_value());
        volarin_test::catch_exactly<VolarinHelper::ObjectDisposedException>(
            [&] { static_cast<void>(round.get_IsFingerPresent()); });
        const std::vector<std::string> calls = volarin_test::recorded_functions();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "vlxScanCloseDevice");
    }
}

TEST_F(EnrolmentTest, OptionsOutOfRangeAreRefusedBeforeAnyCall)
{
    struct Case {
        const char* parameter;
        void (*change)(EnrolOptions&);
    };
    const Case cases[] = {
        {"Captures", [](EnrolOptions& options) { options.Captures = 0; }},
        {"MaxRetries", [](EnrolOptions& options) { options.MaxRetries = -1; }},
        {"FalseMatchRate", [](EnrolOptions& options) { options.FalseMatchRate = 0.5; }},
        {"FalseMatchRate", [](EnrolOptions& options) { options.FalseMatchRate = 0; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.parameter);
        EnrolOptions options;
        test.change(options);
        const auto error = volarin_test::catch_exactly<ArgumentOutOfRangeException>(
            [&] { static_cast<void>(Enrol(device, options)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->get_ParamName(), test.parameter);
    }
    EXPECT_TRUE(volarin_test::recorded_functions().empty());
}

TEST_F(EnrolmentTest, VerifyAcceptsTheEnrolledFingerAndRefusesAnother)
{
    touch_fingers({1, 1, 1, 1, 2});
    const Enrolment enrolment = Enrol(device, quick_options());
    ASSERT_TRUE(VolarinHelper::Toolkit::WaitForRemoval(device));

    const Verification same = Verify(device, enrolment, quick_recognition());
    EXPECT_TRUE(same.Match) << same.Score;
    EXPECT_GE(same.Score, same.Threshold);
    EXPECT_FALSE(same.Minutiae.Minutiae.empty());
    ASSERT_TRUE(VolarinHelper::Toolkit::WaitForRemoval(device));

    const Verification other = Verify(device, enrolment, quick_recognition());
    EXPECT_FALSE(other.Match) << other.Score;
    EXPECT_LT(other.Score, other.Threshold);

    volarin_test::catch_exactly<ArgumentException>([&] { static_cast<void>(Verify(device, Enrolment{})); });
}

TEST_F(EnrolmentTest, IdentifyFindsTheRightName)
{
    // Three people enrol one capture each, then the second comes back.
    touch_fingers({11, 12, 13, 12});
    Gallery gallery;
    EnrolOptions options = quick_options();
    options.Captures = 1;
    for (const char* name : {"eleven", "twelve", "thirteen"}) {
        gallery.Add(name, Enrol(device, options).Templates.front());
        ASSERT_TRUE(VolarinHelper::Toolkit::WaitForRemoval(device));
    }
    const Identification found = Identify(device, gallery, quick_recognition());
    ASSERT_FALSE(found.Candidates.empty());
    EXPECT_EQ(found.Candidates.front().Name, "twelve");
    EXPECT_GE(found.Candidates.front().Score, found.Threshold);
}

} // namespace
