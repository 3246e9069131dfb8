// Every scanner-library call of every operation, made to fail once with codes that test every
// bit: the failure must reach the caller exactly, stop the operation, and leave the device usable.
#include <VolarinHelper/VolarinHelper.hpp>

#include "support/operations.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace VolarinHelper;
using volarin_test::fail_next;
using volarin_test::Failure;
using volarin_test::Operation;
using volarin_test::recorded_calls;
using volarin_test::recorded_functions;
using volarin_test::Target;

// Reads the error code a failed Open leaves, which LastErrorCode cannot show on a closed object.
class FaultDevice : public Device {
public:
    [[nodiscard]] std::int32_t stored_error_code() const noexcept { return m_LastErrorCode; }
};

struct FaultCase {
    const Operation* operation;
    std::size_t failing_call; // index into operation->calls
    std::uint32_t code;
};

std::vector<FaultCase> fault_cases()
{
    // 1 is the low bit alone, 0x80000000 the sign bit alone (negative when stored), 0xFFFFFFFF reads -1.
    constexpr std::array<std::uint32_t, 3> codes{1U, 0x80000000U, 0xFFFFFFFFU};
    std::vector<FaultCase> cases;
    for (const Operation& operation : volarin_test::operations()) {
        if (operation.failure == Failure::impossible) {
            continue;
        }
        for (std::size_t call = 0; call < operation.calls.size(); ++call) {
            for (const std::uint32_t code : codes) {
                cases.push_back(FaultCase{&operation, call, code});
            }
        }
    }
    return cases;
}

// Names the case in gtest's output instead of dumping its bytes.
void PrintTo(const FaultCase& fault, std::ostream* out)
{
    *out << fault.operation->name << ", " << fault.operation->calls[fault.failing_call] << " fails with 0x" << std::hex
         << fault.code << std::dec;
}

std::string case_name(const testing::TestParamInfo<FaultCase>& info)
{
    std::array<char, 12> code{};
    std::snprintf(code.data(), code.size(), "%08X", info.param.code);
    return std::string(info.param.operation->name) + "_" + info.param.operation->calls[info.param.failing_call] + "_" +
           code.data();
}

class FaultMatrix : public volarin_test::SimulatorTest, public testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        // A small image keeps the matrix fast; the size matters nowhere here.
        vlxsimSetImageSize(16, 8, 128);
    }
};

TEST_P(FaultMatrix, FailureIsReportedExactlyAndLeavesTheDeviceUsable)
{
    const FaultCase& fault = GetParam();
    const Operation& operation = *fault.operation;
    const std::string failing_function = operation.calls[fault.failing_call];
    const auto expected_code = static_cast<std::int32_t>(fault.code);

    {
        FaultDevice device;
        if (operation.target == Target::open_device) {
            device.Open();
        }

        // A clean run first: the setup works, and it gives the result the follow-up must repeat.
        const std::int64_t clean_result = operation.valid(device);
        if (operation.target == Target::closed_device) {
            device.Close();
        }

        vlxsimClearCalls();
        ASSERT_NO_FATAL_FAILURE(fail_next(failing_function.c_str(), fault.code));

        std::int64_t failed_result = 0;
        switch (operation.failure) {
        case Failure::raises:
            try {
                static_cast<void>(operation.valid(device));
                ADD_FAILURE() << operation.name << " raised nothing";
            } catch (const VolarinException& error) {
                EXPECT_EQ(error.get_ErrorCode(), expected_code);
            }
            break;
        case Failure::reads_false:
            EXPECT_NO_THROW(failed_result = operation.valid(device));
            EXPECT_EQ(failed_result, 0);
            break;
        case Failure::unchecked:
            EXPECT_NO_THROW(failed_result = operation.valid(device));
            EXPECT_EQ(failed_result, -1); // the simulator's failed answer, passed through
            break;
        case Failure::impossible:
            ADD_FAILURE() << operation.name << " has no call that can fail";
            break;
        }

        // Where the code is kept: in the open device, in the field of a device whose Open failed,
        // nowhere for a static member.
        const bool keeps_code = operation.target != Target::no_device && operation.failure != Failure::unchecked;
        if (keeps_code && operation.target == Target::open_device) {
            EXPECT_EQ(device.get_LastErrorCode(), expected_code);
        } else if (keeps_code) {
            EXPECT_THROW(static_cast<void>(device.get_LastErrorCode()), InvalidOperationException);
            EXPECT_EQ(device.stored_error_code(), expected_code);
        }

        // The calls up to the failing one were made, in order, and none after it.
        const std::vector<std::string> expected_calls(operation.calls.begin(),
                                                      operation.calls.begin() + fault.failing_call + 1);
        EXPECT_EQ(recorded_functions(), expected_calls);
        const auto calls = recorded_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().last_error, fault.code);

        // The failure was a single one: the operation works again, on the same object.
        std::int64_t follow_up_result = 0;
        EXPECT_NO_THROW(follow_up_result = operation.valid(device)) << "after the failure";
        EXPECT_EQ(follow_up_result, clean_result);
        if (operation.target != Target::no_device) {
            EXPECT_EQ(device.get_LastErrorCode(), 0);
            EXPECT_EQ(device.get_SerialNumber().size(), 8U);
        }
        EXPECT_EQ(vlxsimOpenHandleCount(), operation.target == Target::no_device ? 0 : 1);
        device.Dispose();
    }

    EXPECT_EQ(vlxsimOpenHandleCount(), 0);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultMatrix, testing::ValuesIn(fault_cases()), case_name);

} // namespace
