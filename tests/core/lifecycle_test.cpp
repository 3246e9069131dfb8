// The Device life cycle against the simulated scanner: the state table, Open's checks and
// failures, the last error code, and the handle released exactly once on every path.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using volarin_test::catch_exactly;
using volarin_test::fail_next;
using volarin_test::recorded_calls_of;
using volarin_test::recorded_functions;
using volarin_test::SimulatorTest;
using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::Device;
using VolarinHelper::InvalidOperationException;
using VolarinHelper::ObjectDisposedException;
using VolarinHelper::VolarinException;

using Functions = std::vector<std::string>;

// ---- The state table -----------------------------------------------------------------------

enum class State { closed, closed_after_failed_open, open, disposed_while_closed, disposed_while_open };

// ObjectDisposedException derives from InvalidOperationException, so the two refusals are kept
// apart: a disposed device that answered with the plain base type would be wrong.
enum class Outcome { succeeds, invalid_operation, object_disposed };

// One row puts a fresh Device into state, runs operation on it, and compares both the outcome and
// the library calls made.
struct StateCase {
    const char* name;
    State state;
    std::function<void(Device&)> operation;
    Outcome outcome;
    Functions calls; // what the operation alone asks of the scanner library
};

// GoogleTest finds this overload by the argument's type and prints the row's name in a failure, in
// place of the raw bytes of the struct.
void PrintTo(const StateCase& row, std::ostream* out)
{
    *out << row.name;
}

// Brings a new Device into the given state through its public calls alone. The library calls made
// on the way are recorded too, so the caller must clear them before it measures the operation.
void enter(Device& device, State state)
{
    switch (state) {
    case State::closed:
        break;
    case State::closed_after_failed_open:
        // The injected failure serves the next vlxScanOpenDevice only; the FailedOpenOpen row
        // relies on the open after it succeeding.
        fail_next("vlxScanOpenDevice", VLXSIM_ERROR_NO_DEVICE);
        EXPECT_THROW(device.Open(), VolarinException);
        break;
    case State::open:
        device.Open();
        break;
    case State::disposed_while_closed:
        device.Dispose();
        break;
    // Here a handle existed and Dispose has released it, unlike disposed_while_closed, where there
    // was none to release. A later Dispose must not release it again.
    case State::disposed_while_open:
        device.Open();
        device.Dispose();
        break;
    }
}

void open_default(Device& device)
{
    device.Open();
}
void open_interface_0(Device& device)
{
    device.Open(0);
}
// 200 is above the highest interface number, 127, so it would fail the range check; on an open
// device the refusal must come from the state instead.
void open_interface_200(Device& device)
{
    device.Open(200);
}
void open_interface_minus_1(Device& device)
{
    device.Open(-1);
}
void close(Device& device)
{
    device.Close();
}
void read_last_error_code(Device& device)
{
    // The value is compared only when the read succeeds; in the refused states get_LastErrorCode
    // throws first.
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}
void dispose(Device& device)
{
    device.Dispose();
}

class StateTable : public SimulatorTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTable, OperationInStateGivesOutcomeAndCalls)
{
    const StateCase& row = GetParam();
    Device device;
    enter(device, row.state);
    // The count and the clearing both come after enter: the open state already holds one handle,
    // and the calls that enter made must not count against the row.
    const std::int32_t handles_before = vlxsimOpenHandleCount();
    vlxsimClearCalls();

    switch (row.outcome) {
    case Outcome::succeeds:
        EXPECT_NO_THROW(row.operation(device));
        break;
    case Outcome::invalid_operation:
        catch_exactly<InvalidOperationException>([&] { row.operation(device); });
        break;
    case Outcome::object_disposed:
        if (const auto error = catch_exactly<ObjectDisposedException>([&] { row.operation(device); })) {
            EXPECT_EQ(error->get_ObjectName(), "VolarinHelper.Device");
        }
        break;
    }
    // The lists are compared in full and in order, so an extra call fails the row as well as a
    // missing one. For OpenDispose, enter's open has been cleared and just vlxScanCloseDevice is
    // left.
    EXPECT_EQ(recorded_functions(), row.calls);
    // A successful open or close changes the count by design, so the comparison holds for refusals
    // alone.
    if (row.outcome != Outcome::succeeds) {
        // A refused call leaves an open handle in use and opens nothing.
        EXPECT_EQ(vlxsimOpenHandleCount(), handles_before);
    }
}

const Functions no_calls;

// Each row reads: test name, state, operation, outcome, calls. The lambda at the end makes the
// row's name the test's suffix, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Device, StateTable,
    ::testing::Values(
        StateCase{"ClosedOpen", State::closed, open_default, Outcome::succeeds, {"vlxScanOpenDevice"}},
        StateCase{"ClosedOpenOnInterface",
                  State::closed,
                  open_interface_0,
                  Outcome::succeeds,
                  {"vlxScanOpenDeviceOnInterface"}},
        StateCase{"ClosedClose", State::closed, close, Outcome::invalid_operation, no_calls},
        StateCase{"ClosedLastErrorCode", State::closed, read_last_error_code, Outcome::invalid_operation, no_calls},
        StateCase{"ClosedDispose", State::closed, dispose, Outcome::succeeds, no_calls},
        StateCase{
            "FailedOpenOpen", State::closed_after_failed_open, open_default, Outcome::succeeds, {"vlxScanOpenDevice"}},
        StateCase{"FailedOpenClose", State::closed_after_failed_open, close, Outcome::invalid_operation, no_calls},
        StateCase{"FailedOpenLastErrorCode", State::closed_after_failed_open, read_last_error_code,
                  Outcome::invalid_operation, no_calls},
        StateCase{"FailedOpenDispose", State::closed_after_failed_open, dispose, Outcome::succeeds, no_calls},
        StateCase{"OpenOpen", State::open, open_default, Outcome::invalid_operation, no_calls},
        // The state check comes before the range check.
        StateCase{"OpenOpenOutOfRange", State::open, open_interface_200, Outcome::invalid_operation, no_calls},
        StateCase{"OpenOpenNegative", State::open, open_interface_minus_1, Outcome::invalid_operation, no_calls},
        StateCase{"OpenClose", State::open, close, Outcome::succeeds, {"vlxScanCloseDevice"}},
        StateCase{"OpenLastErrorCode", State::open, read_last_error_code, Outcome::succeeds, no_calls},
        StateCase{"OpenDispose", State::open, dispose, Outcome::succeeds, {"vlxScanCloseDevice"}},
        StateCase{"DisposedOpen", State::disposed_while_closed, open_default, Outcome::object_disposed, no_calls},
        StateCase{"DisposedOpenNegative", State::disposed_while_closed, open_interface_minus_1,
                  Outcome::object_disposed, no_calls},
        StateCase{"DisposedClose", State::disposed_while_closed, close, Outcome::object_disposed, no_calls},
        StateCase{"DisposedLastErrorCode", State::disposed_while_closed, read_last_error_code, Outcome::object_disposed,
                  no_calls},
        StateCase{"DisposedDispose", State::disposed_while_closed, dispose, Outcome::succeeds, no_calls},
        StateCase{"DisposedOpenOpen", State::disposed_while_open, open_interface_0, Outcome::object_disposed, no_calls},
        StateCase{"DisposedOpenClose", State::disposed_while_open, close, Outcome::object_disposed, no_calls},
        StateCase{"DisposedOpenDispose", State::disposed_while_open, dispose, Outcome::succeeds, no_calls}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// ---- Open ----------------------------------------------------------------------------------

using LifecycleTest = SimulatorTest;

TEST_F(LifecycleTest, SecondOpenKeepsTheFirstHandleInUse)
{
    Device device;
    device.Open();
    const void* first = recorded_calls_of("vlxScanOpenDevice").at(0).opened_handle;

    EXPECT_THROW(device.Open(), InvalidOperationException);
    device.get_SerialNumber();

    EXPECT_EQ(recorded_calls_of("vlxScanGetSerialNumber").at(0).handle, first);
    EXPECT_EQ(vlxsimOpenHandleCount(), 1);
}

struct InterfaceCase {
    std::int32_t interface_number;
    bool in_range;
};

void PrintTo(const InterfaceCase& row, std::ostream* out)
{
    *out << row.interface_number;
}

class InterfaceRange : public SimulatorTest, public ::testing::WithParamInterface<InterfaceCase> {};

// For numbers in range the library must receive exactly the number given; for the rest Device must
// refuse before it calls the library at all.
TEST_P(InterfaceRange, OnlyZeroTo127ReachTheLibrary)
{
    const InterfaceCase& row = GetParam();
    // Status 1 everywhere but at 0 and 127, the two in-range numbers tested, so both ends of the
    // range can be opened whatever the simulator's defaults are.
    std::array<std::int32_t, 128> statuses{};
    statuses.fill(1);
    statuses[0] = 0;
    statuses[127] = 0;
    vlxsimSetInterfaces(statuses.data());

    Device device;
    if (row.in_range) {
        device.Open(row.interface_number);
        const auto calls = recorded_calls_of("vlxScanOpenDeviceOnInterface");
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].numbers, std::vector<std::int64_t>{row.interface_number});
        EXPECT_EQ(device.get_LastErrorCode(), 0);
    } else {
        if (const auto error = catch_exactly<ArgumentOutOfRangeException>([&] { device.Open(row.interface_number); })) {
            EXPECT_EQ(error->get_ParamName(), "interfaceNumber");
        }
        // No call at all, not even an open that fails: the range check comes first.
        EXPECT_EQ(vlxsimCallCount(), 0U);
        // Still closed, and open to another try.
        EXPECT_THROW(device.get_LastErrorCode(), InvalidOperationException);
        // Interface 0 was given status 0 above, so nothing but a state left behind by the refusal
        // could stop this.
        EXPECT_NO_THROW(device.Open(0));
    }
}

// Both ends of the range, the first number beyond each end, and the extremes of a 32-bit integer,
// where a narrowing or unsigned comparison would show.
INSTANTIATE_TEST_SUITE_P(Device, InterfaceRange,
                         ::testing::Values(InterfaceCase{0, true}, InterfaceCase{127, true}, InterfaceCase{128, false},
                                           InterfaceCase{-1, false}, InterfaceCase{INT_MIN, false},
                                           InterfaceCase{INT_MAX, false}));

TEST_F(LifecycleTest, FailedOpenCarriesTheCodeAndLeavesTheDeviceClosed)
{
    Device device;
    // Nothing is connected on interface 5 of the default simulator.
    const auto error = catch_exactly<VolarinException>([&] { device.Open(5); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_NO_DEVICE));
    // A failed open leaves no handle, so even the code of that failure must be read from the
    // exception, not from the device.
    EXPECT_THROW(device.get_LastErrorCode(), InvalidOperationException);
    EXPECT_THROW(device.Close(), InvalidOperationException);

    device.Open();
    EXPECT_EQ(device.get_LastErrorCode(), 0);
    device.Dispose();
    // Only the handle of the successful open was ever closed.
    EXPECT_EQ(recorded_calls_of("vlxScanCloseDevice").size(), 1U);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 0);
}

// The code is kept bit for bit: a top bit set reads back negative, all 32 bits read -1.
class LastErrorBits : public SimulatorTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(LastErrorBits, CodeIsKeptBitForBit)
{
    const std::uint32_t code = GetParam();
    // For example, 0x80000005 becomes -2147483643 and 0x80000000 becomes the smallest 32-bit
    // integer. The same 32 bits are kept, with nothing clamped.
    const auto expected = static_cast<std::int32_t>(code);

    Device device;
    // The code is followed along two paths, a failed open and a failed operation on an open
    // device, since only the second leaves it readable in LastErrorCode.
    fail_next("vlxScanOpenDevice", code);
    const auto open_error = catch_exactly<VolarinException>([&] { device.Open(); });
    ASSERT_TRUE(open_error);
    EXPECT_EQ(open_error->get_ErrorCode(), expected);

    device.Open();
    fail_next("vlxScanGetSerialNumber", code);
    const auto error = catch_exactly<VolarinException>([&] { device.get_SerialNumber(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), expected);
    EXPECT_EQ(device.get_LastErrorCode(), expected);
}

INSTANTIATE_TEST_SUITE_P(Device, LastErrorBits,
                         ::testing::Values(0xFFFFFFFFU, 0x80000000U, 0x80000005U, VLXSIM_ERROR_FAKE_FINGER,
                                           VLXSIM_ERROR_ACCESS_DENIED));

TEST_F(LifecycleTest, SuccessfulOperationResetsTheLastErrorCode)
{
    Device device;
    device.Open();
    fail_next("vlxScanGetSerialNumber", VLXSIM_ERROR_INVALID_ARGUMENT);
    EXPECT_THROW(device.get_SerialNumber(), VolarinException);
    // A non-zero code must be in place first, or the 0 at the end would prove nothing.
    ASSERT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_ARGUMENT));

    device.get_SerialNumber();
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

// ---- The handle is closed exactly once -----------------------------------------------------

struct ReleaseCase {
    const char* name;
    // Runs the whole life of its devices: they are local to the scenario, so their destructors
    // have run before the records are examined.
    std::function<void()> scenario;
    std::size_t opens; // successful opens, each of whose handles must be closed once
};

void PrintTo(const ReleaseCase& row, std::ostream* out)
{
    *out << row.name;
}

class HandleRelease : public SimulatorTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Collects the handles given out and the handles closed from the simulator's records and compares
// the two lists; the counts of handles still open and of invalid closes must both end at zero.
TEST_P(HandleRelease, EveryOpenedHandleIsClosedOnce)
{
    const ReleaseCase& row = GetParam();
    row.scenario();

    std::vector<const void*> opened;
    for (const auto& call : volarin_test::recorded_calls()) {
        // Failed opens and calls that open nothing have a null opened_handle, so this picks the
        // successful opens by either open function.
        if (call.opened_handle != nullptr) {
            opened.push_back(call.opened_handle);
        }
    }
    std::vector<const void*> closed;
    for (const auto& call : recorded_calls_of("vlxScanCloseDevice")) {
        closed.push_back(call.handle);
    }
    // Without the expected number, a scenario that opened nothing by mistake would pass with two
    // empty lists.
    EXPECT_EQ(opened.size(), row.opens);
    // Order counts too, which holds because each scenario closes one handle before it opens the
    // next. CloseThenReopen opens A then B and must close A then B.
    EXPECT_EQ(closed, opened);
    EXPECT_EQ(vlxsimOpenHandleCount(), 0);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Device, HandleRelease,
    ::testing::Values(ReleaseCase{"NeverOpenedDispose", [] { Device().Dispose(); }, 0},
                      ReleaseCase{"NeverOpenedDestruction", [] { Device device; }, 0},
                      ReleaseCase{"FailedOpenDestruction",
                                  [] {
                                      Device device;
                                      // No handle results, so the destructor has nothing to close:
                                      // the row expects 0.
                                      EXPECT_THROW(device.Open(9), VolarinException);
                                  },
                                  0},
                      ReleaseCase{"Dispose",
                                  [] {
                                      Device device;
                                      device.Open();
                                      device.Dispose();
                                      // Released by Dispose itself, not only later by the destructor.
                                      EXPECT_EQ(vlxsimOpenHandleCount(), 0);
                                  },
                                  1},
                      ReleaseCase{"Destruction",
                                  [] {
                                      Device device;
                                      device.Open();
                                  },
                                  1},
                      ReleaseCase{"DestructionThroughTheInterface",
                                  [] {
                                      // Deleting through IDisposable reaches Device's destructor
                                      // only if the interface's destructor is virtual; otherwise
                                      // the handle would stay open.
                                      std::unique_ptr<VolarinHelper::IDisposable> owner = std::make_unique<Device>();
                                      static_cast<Device&>(*owner).Open();
                                  },
                                  1},
                      ReleaseCase{"DisposeTwiceThenDestruction",
                                  [] {
                                      Device device;
                                      device.Open();
                                      device.Dispose();
                                      // The second Dispose, and then the destructor, must find no
                                      // handle left; a repeated close would show as an extra entry
                                      // in closed.
                                      device.Dispose();
                                  },
                                  1},
                      ReleaseCase{"CloseThenDispose",
                                  [] {
                                      Device device;
                                      device.Open();
                                      device.Close();
                                      device.Dispose();
                                  },
                                  1},
                      ReleaseCase{"CloseThenReopen",
                                  [] {
                                      Device device;
                                      device.Open();
                                      device.Close();
                                      // Opens through the other library function, so the handle is
                                      // collected from vlxScanOpenDeviceOnInterface this time.
                                      device.Open(0);
                                      EXPECT_EQ(vlxsimOpenHandleCount(), 1);
                                  },
                                  2},
                      ReleaseCase{"LibraryFailureThenDispose",
                                  [] {
                                      Device device;
                                      device.Open();
                                      // Even a failure that speaks of an invalid handle must not
                                      // make the device forget it: Dispose still closes it, once.
                                      fail_next("vlxScanGetSerialNumber", VLXSIM_ERROR_INVALID_HANDLE);
                                      EXPECT_THROW(device.get_SerialNumber(), VolarinException);
                                      device.Dispose();
                                  },
                                  1}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, ReopenedDeviceGetsAFreshHandle)
{
    Device device;
    device.Open();
    device.Close();
    EXPECT_THROW(device.get_LastErrorCode(), InvalidOperationException);
    device.Open();
    device.get_SerialNumber();

    const auto opens = recorded_calls_of("vlxScanOpenDevice");
    ASSERT_EQ(opens.size(), 2U);
    // The two opens must have given different handle values, so that the last check can tell the
    // new handle from the stale one.
    EXPECT_NE(opens[0].opened_handle, opens[1].opened_handle);
    EXPECT_EQ(recorded_calls_of("vlxScanGetSerialNumber").at(0).handle, opens[1].opened_handle);
}

} // namespace
