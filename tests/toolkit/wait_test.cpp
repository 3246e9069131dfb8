// Waiting for a finger: arrival, removal, timeout, a failed query and a stop request.
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Wait.hpp>

#include <support/exceptions.hpp>

#include <chrono>
#include <stop_token>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using volarin_test::catch_exactly;
using VolarinHelper::Toolkit::OperationCanceledException;
using VolarinHelper::Toolkit::WaitForFinger;
using VolarinHelper::Toolkit::WaitForRemoval;
using VolarinHelper::Toolkit::WaitOptions;

using Wait = toolkit_test::ToolkitTest;

// The fixture's finger is on the sensor from the start. A wait that slept before its first query
// would spend the whole 30 s interval and break the 10 s bound.
TEST_F(Wait, FingerAlreadyThereReturnsAtOnce)
{
    const auto start = Clock::now();
    EXPECT_TRUE(WaitForFinger(device, {60s, 30s, {}}));
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(vlxsimCountCalls("vlxScanIsFingerPresent"), 1U);
}

TEST_F(Wait, ArrivalAndRemovalAfterADelayEndTheWait)
{
    for (const bool arrival : {true, false}) {
        SCOPED_TRACE(arrival ? "arrival" : "removal");
        arrival ? toolkit_test::lift_finger() : toolkit_test::place_finger();
        const auto start = Clock::now();
        // The start time is taken before this thread begins its 60 ms sleep, so a wait that ends
        // sooner did not wait for the change. The thread joins at the end of each pass, before the
        // next one sets the finger again.
        std::jthread toggle([arrival] {
            std::this_thread::sleep_for(60ms);
            arrival ? toolkit_test::place_finger() : toolkit_test::lift_finger();
        });
        const WaitOptions options{10s, 5ms, {}};
        EXPECT_TRUE(arrival ? WaitForFinger(device, options) : WaitForRemoval(device, options));
        EXPECT_GE(Clock::now() - start, 60ms);
    }
}

TEST_F(Wait, TimeoutReturnsFalse)
{
    toolkit_test::lift_finger();
    const auto start = Clock::now();
    EXPECT_FALSE(WaitForFinger(device, {50ms, 20ms, {}}));
    // The timeout is no multiple of the 20 ms interval, so a wait that gave up after the poll at
    // 40 ms would fail here.
    EXPECT_GE(Clock::now() - start, 50ms);
    // A zero timeout asks once.
    vlxsimClearCalls();
    EXPECT_FALSE(WaitForFinger(device, {0ms, 20ms, {}}));
    EXPECT_EQ(vlxsimCountCalls("vlxScanIsFingerPresent"), 1U);
}

TEST_F(Wait, FailedQueryThrowsItsCode)
{
    for (const bool arrival : {true, false}) {
        SCOPED_TRACE(arrival ? "arrival" : "removal");
        // The failure hits the very next query, so the finger's state does not matter to either
        // wait.
        volarin_test::fail_next("vlxScanIsFingerPresent", 31);
        const auto error = catch_exactly<VolarinHelper::VolarinException>([&] {
            static_cast<void>(arrival ? WaitForFinger(device, {10s, 5ms, {}}) : WaitForRemoval(device, {10s, 5ms, {}}));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->get_ErrorCode(), 31);
    }
}

TEST_F(Wait, StopEndsTheWaitWithinOnePollInterval)
{
    toolkit_test::lift_finger();
    // Declared before the thread that refers to it, so it is destroyed only after that thread has
    // joined.
    std::stop_source stop;
    const auto start = Clock::now();
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    // Long, so that a stop that waited for the poll's end shows even on a loaded machine.
    constexpr auto poll_interval = 30s;
    // With the finger lifted and no timeout, only the stop request at about 50 ms can end this
    // wait.
    catch_exactly<OperationCanceledException>([&] {
        static_cast<void>(WaitForFinger(device, {WaitOptions::NoTimeout, poll_interval, stop.get_token()}));
    });
    EXPECT_LT(Clock::now() - start, poll_interval);
    // Already stopped: no query at all.
    vlxsimClearCalls();
    // A stop source cannot be reset, so this token is stopped from the start. The finger is still
    // lifted, so a single query would have ended the wait with true instead of the exception.
    catch_exactly<OperationCanceledException>([&] {
        static_cast<void>(WaitForRemoval(device, {10s, 5ms, stop.get_token()}));
    });
    EXPECT_EQ(vlxsimCountCalls("vlxScanIsFingerPresent"), 0U);
}

TEST_F(Wait, OptionsOutOfRangeAreRefused)
{
    // Each entry breaks one rule: a negative timeout, then a zero poll interval. A zero timeout is
    // valid, as TimeoutReturnsFalse shows.
    for (const WaitOptions& options : {WaitOptions{-1ms, 5ms, {}}, WaitOptions{1s, 0ms, {}}}) {
        catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
            [&] { static_cast<void>(WaitForFinger(device, options)); });
    }
    EXPECT_EQ(vlxsimCountCalls("vlxScanIsFingerPresent"), 0U);
}

TEST_F(Wait, ClosedDeviceThrowsInvalidOperation)
{
    device.Close();
    catch_exactly<VolarinHelper::InvalidOperationException>([&] { static_cast<void>(WaitForFinger(device)); });
}

} // namespace
