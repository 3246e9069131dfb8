// Capturing until the image is good: attempts, dose, progress, timeout and stop.
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/AutoCapture.hpp>

#include <support/exceptions.hpp>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using VolarinHelper::Toolkit::AutoCapture;
using VolarinHelper::Toolkit::AutoCaptureOptions;
using VolarinHelper::Toolkit::CaptureAttempt;
using VolarinHelper::Toolkit::CaptureResult;

using AutoCaptureTest = toolkit_test::ToolkitTest;

struct Seen {
    std::int32_t attempt;
    std::int32_t dose;
    std::int32_t score;
};

TEST_F(AutoCaptureTest, GoodFirstCaptureEndsAtOnce)
{
    std::vector<Seen> seen;
    AutoCaptureOptions options;
    options.Progress = [&seen](const CaptureAttempt& attempt) {
        EXPECT_EQ(attempt.Image.Pixels.size(), 320U * 480U);
        seen.push_back({attempt.Attempt, attempt.Dose, attempt.Quality.Score});
    };
    const CaptureResult result = AutoCapture(device, options);
    EXPECT_TRUE(result.Accepted);
    EXPECT_EQ(result.Attempts, 1);
    EXPECT_EQ(result.Dose, 4);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].score, result.Quality.Score);
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetImage2"), 1U);
}

TEST_F(AutoCaptureTest, TooLightCapturesRaiseTheDose)
{
    std::vector<Seen> seen;
    AutoCaptureOptions options;
    options.InitialDose = 1;
    options.MinQuality = 100; // never met: every attempt is made
    options.MaxAttempts = 4;
    options.Progress = [&seen](const CaptureAttempt& attempt) {
        seen.push_back({attempt.Attempt, attempt.Dose, attempt.Quality.Score});
    };
    const CaptureResult result = AutoCapture(device, options);
    EXPECT_FALSE(result.Accepted);
    EXPECT_EQ(result.Attempts, 4);
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].dose, 1);
    EXPECT_GT(seen[1].dose, 1);
    // The best attempt is the one returned.
    std::int32_t best = 0;
    for (const Seen& attempt : seen) {
        best = std::max(best, attempt.score);
    }
    EXPECT_EQ(result.Quality.Score, best);
}

TEST_F(AutoCaptureTest, NoFingerInTimeIsATimeout)
{
    toolkit_test::lift_finger();
    AutoCaptureOptions options;
    options.Timeout = 30ms;
    options.PollInterval = 5ms;
    volarin_test::catch_exactly<VolarinHelper::Toolkit::TimeoutException>(
        [&] { static_cast<void>(AutoCapture(device, options)); });
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetImage2"), 0U);
}

TEST_F(AutoCaptureTest, StopFromTheProgressCallbackEndsBeforeTheNextAttempt)
{
    std::stop_source stop;
    AutoCaptureOptions options;
    options.MinQuality = 100;
    options.Stop = stop.get_token();
    options.Progress = [&stop](const CaptureAttempt&) { stop.request_stop(); };
    volarin_test::catch_exactly<VolarinHelper::Toolkit::OperationCanceledException>(
        [&] { static_cast<void>(AutoCapture(device, options)); });
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetImage2"), 1U);
}

TEST_F(AutoCaptureTest, OptionsOutOfRangeAreRefused)
{
    const auto with = [](auto change) {
        AutoCaptureOptions options;
        change(options);
        return options;
    };
    const AutoCaptureOptions cases[] = {
        with([](AutoCaptureOptions& o) { o.MinQuality = 101; }),
        with([](AutoCaptureOptions& o) { o.MinQuality = -1; }),
        with([](AutoCaptureOptions& o) { o.MaxAttempts = 0; }),
        with([](AutoCaptureOptions& o) { o.InitialDose = 0; }),
        with([](AutoCaptureOptions& o) { o.InitialDose = 8; }),
        with([](AutoCaptureOptions& o) { o.Timeout = -1ms; }),
        with([](AutoCaptureOptions& o) { o.PollInterval = 0ms; }),
    };
    for (const AutoCaptureOptions& options : cases) {
        volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
            [&] { static_cast<void>(AutoCapture(device, options)); });
    }
    EXPECT_EQ(vlxsimCallCount(), 0U);
}

} // namespace
