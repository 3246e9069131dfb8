// Every scanner-library call of every operation, made to fail once with codes that test every
// bit: the failure must reach the caller exactly, stop the operation, and leave the device usable.
#include <VolarinHelper/VolarinHelper.hpp>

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
using volarin_test::recorded_calls;
using volarin_test::recorded_functions;

// Reads the error code a failed Open leaves, which LastErrorCode cannot show on a closed object.
class FaultDevice : public Device {
public:
    [[nodiscard]] std::int32_t stored_error_code() const noexcept { return m_LastErrorCode; }
};

enum class Target {
    open_device,   // runs on an open device
    closed_device, // opens the device itself
    no_device,     // a static member
};

enum class Failure {
    raises,      // VolarinException carrying the code
    reads_false, // returns false and raises nothing
    unchecked,   // returns what the library returned and raises nothing
};

struct Operation {
    const char* name;
    Target target;
    Failure failure;
    std::vector<std::string> calls; // the library calls a successful run makes, in order
    // Runs the operation once; the result is what a caller can compare (a bool, a number, a length).
    std::function<std::int64_t(FaultDevice&)> run;
};

constexpr std::array<std::uint8_t, 7> area{1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::uint8_t, 7> zero_code{};
constexpr std::array<std::uint8_t, 16> memory_bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

std::int64_t length(const ByteArray& bytes)
{
    return static_cast<std::int64_t>(bytes.size());
}

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> table{
        {"Open",
         Target::closed_device,
         Failure::raises,
         {"vlxScanOpenDevice"},
         [](FaultDevice& device) {
             device.Open();
             return 0;
         }},
        {"OpenOnInterface",
         Target::closed_device,
         Failure::raises,
         {"vlxScanOpenDeviceOnInterface"},
         [](FaultDevice& device) {
             device.Open(0);
             return 0;
         }},
        {"GetImage",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetImageSize", "vlxScanGetImage2"},
         [](FaultDevice& device) { return length(device.GetImage(4)); }},
        {"GetDarkImage",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetImageSize", "vlxScanGetDarkImage"},
         [](FaultDevice& device) { return length(device.GetDarkImage()); }},
        {"GetFrame",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetImageSize", "vlxScanGetFrame"},
         [](FaultDevice& device) { return length(device.GetFrame()); }},
        {"IsFingerPresent",
         Target::open_device,
         Failure::reads_false,
         {"vlxScanIsFingerPresent"},
         [](FaultDevice& device) { return device.get_IsFingerPresent(); }},
        {"GetDetectFakeFinger",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetOptions"},
         [](FaultDevice& device) { return device.get_DetectFakeFinger(); }},
        {"SetDetectFakeFinger",
         Target::open_device,
         Failure::raises,
         {"vlxScanSetOptions"},
         [](FaultDevice& device) {
             device.set_DetectFakeFinger(false);
             return 0;
         }},
        {"GetFastFingerDetectMethod",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetOptions"},
         [](FaultDevice& device) { return device.get_FastFingerDetectMethod(); }},
        {"SetFastFingerDetectMethod",
         Target::open_device,
         Failure::raises,
         {"vlxScanSetOptions"},
         [](FaultDevice& device) {
             device.set_FastFingerDetectMethod(true);
             return 0;
         }},
        {"GetReceiveLongImage",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetOptions"},
         [](FaultDevice& device) { return device.get_ReceiveLongImage(); }},
        {"SetReceiveLongImage",
         Target::open_device,
         Failure::raises,
         {"vlxScanSetOptions"},
         [](FaultDevice& device) {
             device.set_ReceiveLongImage(true);
             return 0;
         }},
        {"VersionInformation",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetVersion"},
         [](FaultDevice& device) { return device.get_VersionInformation().APIVersion.wMajorVersionHi; }},
        {"Information",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetDeviceInfo"},
         [](FaultDevice& device) { return device.get_Information().imageSize.Width; }},
        {"ImageSize",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetImageSize"},
         [](FaultDevice& device) { return device.get_ImageSize().Height; }},
        {"SerialNumber",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetSerialNumber"},
         [](FaultDevice& device) { return length(device.get_SerialNumber()); }},
        {"SetDiodesStatus",
         Target::open_device,
         Failure::raises,
         {"vlxScanSetDiodesStatus"},
         [](FaultDevice& device) {
             device.SetDiodesStatus(DiodesStatus::turn_on_permanent, DiodesStatus::turn_off);
             return 0;
         }},
        {"GreenDiodesStatus",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetDiodesStatus"},
         [](FaultDevice& device) { return device.get_GreenDiodesStatus(); }},
        {"RedDiodesStatus",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetDiodesStatus"},
         [](FaultDevice& device) { return device.get_RedDiodesStatus(); }},
        {"GetInterfaces",
         Target::no_device,
         Failure::raises,
         {"vlxScanGetInterfaces"},
         [](FaultDevice&) { return static_cast<std::int64_t>(Device::GetInterfaces().size()); }},
        {"GetBaseInterface",
         Target::no_device,
         Failure::unchecked,
         {"vlxGetBaseInterfaceNumber"},
         [](FaultDevice&) { return Device::get_BaseInterface(); }},
        {"SetBaseInterface",
         Target::no_device,
         Failure::raises,
         {"vlxSetBaseInterface"},
         [](FaultDevice&) {
             Device::set_BaseInterface(0);
             return 0;
         }},
        {"SetLoggingFacilityLevel",
         Target::no_device,
         Failure::reads_false,
         {"vlxSetLoggingFacilityLevel"},
         [](FaultDevice&) { return Device::SetLoggingFacilityLevel(LogMask::off, LogLevel::minimum, std::nullopt); }},
        {"MemorySize",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetExtMemorySize"},
         [](FaultDevice& device) { return device.get_MemorySize(); }},
        {"SaveBytes",
         Target::open_device,
         Failure::raises,
         {"vlxScanSave7Bytes"},
         [](FaultDevice& device) {
             device.SaveBytes(area);
             return 0;
         }},
        {"RestoreBytes",
         Target::open_device,
         Failure::raises,
         {"vlxScanRestore7Bytes"},
         [](FaultDevice& device) { return length(device.RestoreBytes()); }},
        {"SetAuthorizationCode",
         Target::open_device,
         Failure::raises,
         {"vlxScanSetNewAuthorizationCode"},
         [](FaultDevice& device) {
             device.SetAuthorizationCode(zero_code);
             return 0;
         }},
        {"SaveSecretBytes",
         Target::open_device,
         Failure::raises,
         {"vlxScanSaveSecret7Bytes"},
         [](FaultDevice& device) {
             device.SaveSecretBytes(zero_code, area);
             return 0;
         }},
        {"RestoreSecretBytes",
         Target::open_device,
         Failure::raises,
         {"vlxScanRestoreSecret7Bytes"},
         [](FaultDevice& device) { return length(device.RestoreSecretBytes(zero_code)); }},
        {"SaveMemory",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetExtMemorySize", "vlxScanSaveExtMemory"},
         [](FaultDevice& device) {
             device.SaveMemory(memory_bytes, 100, static_cast<std::int32_t>(memory_bytes.size()));
             return 0;
         }},
        {"RestoreMemory",
         Target::open_device,
         Failure::raises,
         {"vlxScanGetExtMemorySize", "vlxScanRestoreExtMemory"},
         [](FaultDevice& device) { return length(device.RestoreMemory(100, 16)); }},
    };
    return table;
}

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
    for (const Operation& operation : operations()) {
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
    const std::string& failing_function = operation.calls[fault.failing_call];
    const auto expected_code = static_cast<std::int32_t>(fault.code);

    {
        FaultDevice device;
        if (operation.target == Target::open_device) {
            device.Open();
        }

        // A clean run first: the setup works, and it gives the result the follow-up must repeat.
        const std::int64_t clean_result = operation.run(device);
        if (operation.target == Target::closed_device) {
            device.Close();
        }

        vlxsimClearCalls();
        ASSERT_NO_FATAL_FAILURE(fail_next(failing_function.c_str(), fault.code));

        std::int64_t failed_result = 0;
        switch (operation.failure) {
        case Failure::raises:
            try {
                operation.run(device);
                ADD_FAILURE() << operation.name << " raised nothing";
            } catch (const VolarinException& error) {
                EXPECT_EQ(error.get_ErrorCode(), expected_code);
            }
            break;
        case Failure::reads_false:
            EXPECT_NO_THROW(failed_result = operation.run(device));
            EXPECT_EQ(failed_result, 0);
            break;
        case Failure::unchecked:
            EXPECT_NO_THROW(failed_result = operation.run(device));
            EXPECT_EQ(failed_result, -1); // the simulator's failed answer, passed through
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
        EXPECT_NO_THROW(follow_up_result = operation.run(device)) << "after the failure";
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
