// Every operation of the operations table against the object's state: refused on a closed and on
// a disposed object before any argument is looked at, a bad argument refused before any library
// call, and a library failure keeping the device open.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/operations.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using volarin_test::ArgumentError;
using volarin_test::catch_exactly;
using volarin_test::Failure;
using volarin_test::Operation;
using volarin_test::operations;
using volarin_test::SimulatorTest;
using volarin_test::Target;
using VolarinHelper::ArgumentException;
using VolarinHelper::ArgumentNullException;
using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::Device;
using VolarinHelper::InvalidOperationException;
using VolarinHelper::ObjectDisposedException;
using VolarinHelper::VolarinException;

// One run of an operation on an open device: its valid run, or the one with a bad argument.
struct Run {
    const Operation* operation;
    bool bad_argument;
};

void PrintTo(const Run& run, std::ostream* out)
{
    *out << run.operation->name << (run.bad_argument ? " with a bad argument" : "");
}

std::string name_of(const ::testing::TestParamInfo<Run>& info)
{
    return std::string(info.param.operation->name) + (info.param.bad_argument ? "BadArgument" : "");
}

void run(const Run& run, Device& device)
{
    if (run.bad_argument) {
        run.operation->bad_argument->run(device);
    } else {
        static_cast<void>(run.operation->valid(device));
    }
}

// Every run of every operation on an open device; those with arguments also with a bad one, to
// show that the state check comes before the argument checks.
std::vector<Run> device_runs()
{
    std::vector<Run> runs;
    for (const Operation& operation : operations()) {
        if (operation.target == Target::open_device) {
            runs.push_back({&operation, false});
            if (operation.bad_argument) {
                runs.push_back({&operation, true});
            }
        }
    }
    return runs;
}

// The states in which no operation may proceed.
struct Refusing {
    const char* name;
    std::function<void(Device&)> enter;
    bool disposed;
};

const Refusing refusing_states[] = {
    {"never opened", [](Device&) {}, false},
    {"closed by Close",
     [](Device& d) {
         d.Open();
         d.Close();
     },
     false},
    {"disposed while closed", [](Device& d) { d.Dispose(); }, true},
    {"disposed while open",
     [](Device& d) {
         d.Open();
         d.Dispose();
     },
     true},
};

class EveryOperation : public SimulatorTest, public ::testing::WithParamInterface<Run> {};

TEST_P(EveryOperation, RefusedWithoutALibraryCallUnlessOpen)
{
    for (const Refusing& state : refusing_states) {
        SCOPED_TRACE(state.name);
        Device device;
        state.enter(device);
        vlxsimClearCalls();
        if (!state.disposed) {
            catch_exactly<InvalidOperationException>([&] { run(GetParam(), device); });
        } else if (const auto error = catch_exactly<ObjectDisposedException>([&] { run(GetParam(), device); })) {
            EXPECT_EQ(error->get_ObjectName(), "VolarinHelper.Device");
        }
        EXPECT_EQ(vlxsimCallCount(), 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(Device, EveryOperation, ::testing::ValuesIn(device_runs()), name_of);

// ---- Bad arguments --------------------------------------------------------------------------

std::vector<Run> bad_argument_runs()
{
    std::vector<Run> runs;
    for (const Operation& operation : operations()) {
        if (operation.bad_argument) {
            runs.push_back({&operation, true});
        }
    }
    return runs;
}

// The parameter name the action's exception of exactly that kind carries, or std::nullopt after
// a test failure.
template <typename Action>
std::optional<std::string> name_raised(ArgumentError kind, Action&& action)
{
    switch (kind) {
    case ArgumentError::null:
        if (const auto error = catch_exactly<ArgumentNullException>(action)) {
            return error->get_ParamName();
        }
        break;
    case ArgumentError::invalid:
        if (const auto error = catch_exactly<ArgumentException>(action)) {
            EXPECT_EQ(error->get_ParamName(), "");
            return error->get_Message();
        }
        break;
    case ArgumentError::out_of_range:
        if (const auto error = catch_exactly<ArgumentOutOfRangeException>(action)) {
            return error->get_ParamName();
        }
        break;
    }
    return std::nullopt;
}

class BadArgument : public SimulatorTest, public ::testing::WithParamInterface<Run> {};

TEST_P(BadArgument, RefusedBeforeAnyLibraryCallKeepingTheLastCode)
{
    const Operation& operation = *GetParam().operation;
    const volarin_test::BadArgument& bad = *operation.bad_argument;
    constexpr std::uint32_t code = 0xC0DE0017U;
    Device device;
    if (operation.target == Target::open_device) {
        // A previous failure's code, which the refused call must leave alone.
        device.Open();
        volarin_test::fail_next("vlxScanGetSerialNumber", code);
        EXPECT_THROW(static_cast<void>(device.get_SerialNumber()), VolarinException);
    }
    vlxsimClearCalls();

    EXPECT_EQ(name_raised(bad.raises, [&] { bad.run(device); }), bad.name);
    EXPECT_EQ(vlxsimCallCount(), 0U);
    if (operation.target == Target::open_device) {
        EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(code));
    }
    EXPECT_EQ(vlxsimOpenHandleCount(), operation.target == Target::open_device ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Device, BadArgument, ::testing::ValuesIn(bad_argument_runs()), name_of);

// ---- Library failures -----------------------------------------------------------------------

std::vector<Run> failing_runs()
{
    std::vector<Run> runs;
    for (const Operation& operation : operations()) {
        if (operation.target == Target::open_device && operation.failure == Failure::raises) {
            runs.push_back({&operation, false});
        }
    }
    return runs;
}

class FailingOperation : public volarin_test::OpenDeviceTest, public ::testing::WithParamInterface<Run> {};

TEST_P(FailingOperation, LeavesTheDeviceOpenWithTheCode)
{
    const Operation& operation = *GetParam().operation;
    const char* const failing_function = operation.calls.back();
    constexpr std::uint32_t code = 0xC0DE0042U;
    volarin_test::fail_next(failing_function, code);

    const auto error = catch_exactly<VolarinException>([&] { run(GetParam(), device); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(code));
    EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(code));
    // The failing call was the last one made.
    const auto calls = volarin_test::recorded_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().function, failing_function);

    // Still open on the same handle: the operation works again and clears the code.
    run(GetParam(), device);
    EXPECT_EQ(device.get_LastErrorCode(), 0);
    EXPECT_EQ(volarin_test::recorded_calls().back().handle, handle);
    EXPECT_EQ(vlxsimOpenHandleCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Device, FailingOperation, ::testing::ValuesIn(failing_runs()), name_of);

} // namespace
