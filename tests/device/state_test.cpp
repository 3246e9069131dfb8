// Every device operation against the object's state: refused on a closed and on a disposed
// object before any argument is looked at, and a library failure keeping the device open.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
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

using volarin_test::catch_exactly;
using volarin_test::SimulatorTest;
using VolarinHelper::Device;
using VolarinHelper::DiodesStatus;
using VolarinHelper::InvalidOperationException;
using VolarinHelper::ObjectDisposedException;
using VolarinHelper::VolarinException;

const std::vector<std::uint8_t> seven(7, 0);

struct Operation {
    const char* name;
    // Arguments that would fail their own checks where the operation has any, to show that the
    // state check comes first.
    std::function<void(Device&)> run;
    // The one library call whose failure the operation reports as VolarinException; none for
    // the members that make no library call of their own.
    const char* fails_in;
};

void PrintTo(const Operation& operation, std::ostream* out)
{
    *out << operation.name;
}

const Operation operations[] = {
    {"Close", [](Device& d) { d.Close(); }, nullptr},
    {"LastErrorCode", [](Device& d) { (void)d.get_LastErrorCode(); }, nullptr},
    {"GetImage", [](Device& d) { (void)d.GetImage(0); }, nullptr},
    {"GetImageValidDose", [](Device& d) { (void)d.GetImage(3); }, "vlxScanGetImage2"},
    {"GetDarkImage", [](Device& d) { (void)d.GetDarkImage(); }, "vlxScanGetDarkImage"},
    {"GetFrame", [](Device& d) { (void)d.GetFrame(); }, "vlxScanGetFrame"},
    {"IsFingerPresent", [](Device& d) { (void)d.get_IsFingerPresent(); }, nullptr},
    {"GetDetectFakeFinger", [](Device& d) { (void)d.get_DetectFakeFinger(); }, "vlxScanGetOptions"},
    {"SetDetectFakeFinger", [](Device& d) { d.set_DetectFakeFinger(true); }, "vlxScanSetOptions"},
    {"GetFastFingerDetectMethod", [](Device& d) { (void)d.get_FastFingerDetectMethod(); }, "vlxScanGetOptions"},
    {"SetFastFingerDetectMethod", [](Device& d) { d.set_FastFingerDetectMethod(false); }, "vlxScanSetOptions"},
    {"GetReceiveLongImage", [](Device& d) { (void)d.get_ReceiveLongImage(); }, "vlxScanGetOptions"},
    {"SetReceiveLongImage", [](Device& d) { d.set_ReceiveLongImage(true); }, "vlxScanSetOptions"},
    {"VersionInformation", [](Device& d) { (void)d.get_VersionInformation(); }, "vlxScanGetVersion"},
    {"Information", [](Device& d) { (void)d.get_Information(); }, "vlxScanGetDeviceInfo"},
    {"ImageSize", [](Device& d) { (void)d.get_ImageSize(); }, "vlxScanGetImageSize"},
    {"SerialNumber", [](Device& d) { (void)d.get_SerialNumber(); }, "vlxScanGetSerialNumber"},
    {"SetDiodesStatus", [](Device& d) { d.SetDiodesStatus(DiodesStatus::turn_on_permanent, DiodesStatus::turn_off); },
     "vlxScanSetDiodesStatus"},
    {"GreenDiodesStatus", [](Device& d) { (void)d.get_GreenDiodesStatus(); }, "vlxScanGetDiodesStatus"},
    {"RedDiodesStatus", [](Device& d) { (void)d.get_RedDiodesStatus(); }, "vlxScanGetDiodesStatus"},
    {"MemorySize", [](Device& d) { (void)d.get_MemorySize(); }, "vlxScanGetExtMemorySize"},
    {"SaveBytes", [](Device& d) { d.SaveBytes(std::nullopt); }, nullptr},
    {"SaveBytesValid", [](Device& d) { d.SaveBytes(seven); }, "vlxScanSave7Bytes"},
    {"RestoreBytes", [](Device& d) { (void)d.RestoreBytes(); }, "vlxScanRestore7Bytes"},
    {"SetAuthorizationCode", [](Device& d) { d.SetAuthorizationCode(std::nullopt); }, nullptr},
    {"SetAuthorizationCodeValid", [](Device& d) { d.SetAuthorizationCode(seven); }, "vlxScanSetNewAuthorizationCode"},
    {"SaveSecretBytes", [](Device& d) { d.SaveSecretBytes(std::nullopt, std::nullopt); }, nullptr},
    {"SaveSecretBytesValid", [](Device& d) { d.SaveSecretBytes(seven, seven); }, "vlxScanSaveSecret7Bytes"},
    {"RestoreSecretBytes", [](Device& d) { (void)d.RestoreSecretBytes(std::nullopt); }, nullptr},
    {"RestoreSecretBytesValid", [](Device& d) { (void)d.RestoreSecretBytes(seven); }, "vlxScanRestoreSecret7Bytes"},
    {"SaveMemory", [](Device& d) { d.SaveMemory(std::nullopt, -1, -1); }, nullptr},
    {"SaveMemoryValid", [](Device& d) { d.SaveMemory(seven, 0, 7); }, "vlxScanSaveExtMemory"},
    {"RestoreMemory", [](Device& d) { (void)d.RestoreMemory(-1, -1); }, nullptr},
    {"RestoreMemoryValid", [](Device& d) { (void)d.RestoreMemory(0, 7); }, "vlxScanRestoreExtMemory"},
};

std::string name_of(const ::testing::TestParamInfo<Operation>& info)
{
    return info.param.name;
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

class EveryOperation : public SimulatorTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(EveryOperation, RefusedWithoutALibraryCallUnlessOpen)
{
    for (const Refusing& state : refusing_states) {
        SCOPED_TRACE(state.name);
        Device device;
        state.enter(device);
        vlxsimClearCalls();
        if (!state.disposed) {
            catch_exactly<InvalidOperationException>([&] { GetParam().run(device); });
        } else if (const auto error = catch_exactly<ObjectDisposedException>([&] { GetParam().run(device); })) {
            EXPECT_EQ(error->get_ObjectName(), "VolarinHelper.Device");
        }
        EXPECT_EQ(vlxsimCallCount(), 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(Device, EveryOperation, ::testing::ValuesIn(operations), name_of);

// ---- Library failures -----------------------------------------------------------------------

std::vector<Operation> failing_operations()
{
    std::vector<Operation> failing;
    for (const Operation& operation : operations) {
        if (operation.fails_in != nullptr) {
            failing.push_back(operation);
        }
    }
    return failing;
}

class FailingOperation : public volarin_test::OpenDeviceTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(FailingOperation, LeavesTheDeviceOpenWithTheCode)
{
    constexpr std::uint32_t code = 0xC0DE0042U;
    volarin_test::fail_next(GetParam().fails_in, code);

    const auto error = catch_exactly<VolarinException>([&] { GetParam().run(device); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(code));
    EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(code));
    // The failing call was the last one made.
    const auto calls = volarin_test::recorded_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().function, GetParam().fails_in);

    // Still open on the same handle: the operation works again and clears the code.
    GetParam().run(device);
    EXPECT_EQ(device.get_LastErrorCode(), 0);
    EXPECT_EQ(volarin_test::recorded_calls().back().handle, handle);
    EXPECT_EQ(vlxsimOpenHandleCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Device, FailingOperation, ::testing::ValuesIn(failing_operations()), name_of);

} // namespace
