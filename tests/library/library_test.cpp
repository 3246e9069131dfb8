// The library-wide functions: interface list, base interface and logging, with no device.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Enums.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using volarin_test::catch_exactly;
using volarin_test::fail_next;
using volarin_test::recorded_calls_of;
using volarin_test::SimulatorTest;
using VolarinHelper::ArgumentException;
using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::Device;
using VolarinHelper::LogLevel;
using VolarinHelper::LogMask;
using VolarinHelper::VLXSCAN_INTERFACE_STATUS;
using VolarinHelper::VolarinException;

using LibraryTest = SimulatorTest;

// ---- Interfaces -----------------------------------------------------------------------------

TEST_F(LibraryTest, InterfaceListIsCopiedEntryByEntryAsItIs)
{
    std::array<std::int32_t, 128> statuses{};
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        statuses[index] = static_cast<std::int32_t>(index % 3); // connected, disconnected, neither
    }
    statuses[5] = -5;
    statuses[126] = INT_MIN;
    statuses[127] = INT_MAX;
    vlxsimSetInterfaces(statuses.data());

    const std::vector<VLXSCAN_INTERFACE_STATUS> list = Device::GetInterfaces();

    ASSERT_EQ(list.size(), 128U);
    for (std::size_t index = 0; index < list.size(); ++index) {
        EXPECT_EQ(static_cast<std::int32_t>(list[index]), statuses[index]) << "interface " << index;
    }
    EXPECT_EQ(list[0], VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_CONNECTED);
    EXPECT_EQ(list[1], VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_DISCONNECTED);
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetInterfaces"), 1U);
}

TEST_F(LibraryTest, DefaultSimulatorHasOneScannerOnInterfaceZero)
{
    const auto list = Device::GetInterfaces();
    ASSERT_EQ(list.size(), 128U);
    EXPECT_EQ(list[0], VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_CONNECTED);
    for (std::size_t index = 1; index < list.size(); ++index) {
        EXPECT_EQ(list[index], VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_DISCONNECTED) << index;
    }
}

TEST_F(LibraryTest, FailedInterfaceListThrowsTheCode)
{
    fail_next("vlxScanGetInterfaces", 0xFFFFFFFFU);
    const auto error = catch_exactly<VolarinException>([] { (void)Device::GetInterfaces(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), -1);
}

// ---- Base interface -------------------------------------------------------------------------

struct BaseCase {
    std::int32_t value;
    bool in_range;
};

void PrintTo(const BaseCase& row, std::ostream* out)
{
    *out << row.value;
}

class BaseInterfaceRange : public SimulatorTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(BaseInterfaceRange, OnlyZeroTo127ReachTheLibrary)
{
    const BaseCase& row = GetParam();
    if (row.in_range) {
        Device::set_BaseInterface(row.value);
        const auto calls = recorded_calls_of("vlxSetBaseInterface");
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].numbers, std::vector<std::int64_t>{row.value});
        EXPECT_EQ(Device::get_BaseInterface(), row.value);
    } else {
        if (const auto error =
                catch_exactly<ArgumentOutOfRangeException>([&] { Device::set_BaseInterface(row.value); })) {
            EXPECT_EQ(error->get_ParamName(), "value");
        }
        EXPECT_EQ(vlxsimCallCount(), 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(Device, BaseInterfaceRange,
                         ::testing::Values(BaseCase{0, true}, BaseCase{127, true}, BaseCase{128, false},
                                           BaseCase{-1, false}, BaseCase{INT_MIN, false}, BaseCase{INT_MAX, false}));

TEST_F(LibraryTest, FailedBaseInterfaceSetThrowsTheCode)
{
    fail_next("vlxSetBaseInterface", VLXSIM_ERROR_INVALID_ARGUMENT);
    const auto error = catch_exactly<VolarinException>([] { Device::set_BaseInterface(3); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_ARGUMENT));
}

TEST_F(LibraryTest, BaseInterfaceReadsWhateverTheLibraryReturns)
{
    for (const std::int32_t number : {42, -7, INT_MIN}) {
        SCOPED_TRACE(number);
        vlxsimSetBaseInterface(number);
        std::int32_t read = 0;
        EXPECT_NO_THROW(read = Device::get_BaseInterface());
        EXPECT_EQ(read, number);
    }
    // Not even a failing call raises anything.
    fail_next("vlxGetBaseInterfaceNumber", VLXSIM_ERROR_INVALID_ARGUMENT);
    EXPECT_NO_THROW((void)Device::get_BaseInterface());
}

// ---- Logging --------------------------------------------------------------------------------

struct LoggingCase {
    const char* name;
    LogMask mask;
    LogLevel level;
    std::optional<std::string_view> file_name;
    std::uint32_t expected_mask;
    std::uint32_t expected_level;
    std::optional<std::string> expected_name; // std::nullopt: a null pointer reached the library
};

void PrintTo(const LoggingCase& row, std::ostream* out)
{
    *out << row.name;
}

class Logging : public SimulatorTest, public ::testing::WithParamInterface<LoggingCase> {};

TEST_P(Logging, MaskLevelAndNameReachTheLibraryUnchanged)
{
    const LoggingCase& row = GetParam();
    EXPECT_TRUE(Device::SetLoggingFacilityLevel(row.mask, row.level, row.file_name));

    const auto calls = recorded_calls_of("vlxSetLoggingFacilityLevel");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{row.expected_mask, row.expected_level}));
    ASSERT_EQ(calls[0].pointers.size(), 1U);
    EXPECT_EQ(calls[0].pointers[0] != nullptr, row.expected_name.has_value());
    EXPECT_EQ(calls[0].has_text, row.expected_name.has_value());
    if (row.expected_name) {
        EXPECT_EQ(calls[0].text, *row.expected_name);
    }

    // What the library holds on to after the system has freed its copy of the name.
    std::uint32_t mask = 0;
    std::uint32_t level = 0;
    std::array<char, 256> name{};
    EXPECT_EQ(vlxsimGetLogging(&mask, &level, name.data(), name.size()), row.expected_name ? 1 : 0);
    EXPECT_EQ(mask, row.expected_mask);
    EXPECT_EQ(level, row.expected_level);
    if (row.expected_name) {
        EXPECT_EQ(std::string(name.data()), *row.expected_name);
    }
}

std::string logging_case_name(const ::testing::TestParamInfo<LoggingCase>& info)
{
    return info.param.name;
}

// A name that is a view into a longer text: the copy must end where the view does.
constexpr std::string_view long_text = "trace.log.bak";

// The narrow encoding: on POSIX the UTF-8 bytes, which go over as they are; on Windows the ANSI
// code page, here 1252 (Wine's default, and Western Windows').
#if defined(_WIN32)
constexpr const char* narrow_name = "/tmp/J\xF6rg \x80.log";
#else
constexpr const char* narrow_name = "/tmp/J\xC3\xB6rg \xE2\x82\xAC.log";
#endif

INSTANTIATE_TEST_SUITE_P(
    Device, Logging,
    ::testing::Values(
        LoggingCase{"FileWithTimestampFull", LogMask::to_file | LogMask::timestamp, LogLevel::full, "scan.log", 5, 2,
                    "scan.log"},
        LoggingCase{"OffMinimumAbsentName", LogMask::off, LogLevel::minimum, std::nullopt, 0, 0, std::nullopt},
        LoggingCase{"EmptyNameIsNoNullPointer", LogMask::to_aux, LogLevel::optimal, "", 2, 1, ""},
        LoggingCase{"UnnamedMaskAndLevel", static_cast<LogMask>(8), static_cast<LogLevel>(3), std::nullopt, 8, 3,
                    std::nullopt},
        LoggingCase{"NegativeMaskAndLevel", static_cast<LogMask>(-1), static_cast<LogLevel>(INT_MIN), "x", 0xFFFFFFFFU,
                    0x80000000U, "x"},
        LoggingCase{"NameEndsWithItsView", LogMask::to_file, LogLevel::full, long_text.substr(0, 9), 1, 2, "trace.log"},
        LoggingCase{"Utf8NameInTheNarrowEncoding", LogMask::to_file, LogLevel::full,
                    "/tmp/J\xC3\xB6rg \xE2\x82\xAC.log", 1, 2, narrow_name}),
    logging_case_name);

TEST_F(LibraryTest, FailedLoggingCallReturnsFalseWithoutThrowing)
{
    fail_next("vlxSetLoggingFacilityLevel", VLXSIM_ERROR_INVALID_ARGUMENT);
    bool result = true;
    EXPECT_NO_THROW(result = Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::full, "scan.log"));
    EXPECT_FALSE(result);
    EXPECT_TRUE(Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::full, "scan.log"));
}

TEST_F(LibraryTest, NameWithANulByteIsRefusedBeforeAnyCall)
{
    using namespace std::string_view_literals;
    ASSERT_TRUE(Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::optimal, "before.log"));
    vlxsimClearCalls();

    for (const std::string_view name : {"scan\0.log"sv, "scan.log\0"sv, "\0"sv, "\0scan.log"sv}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        if (const auto error = catch_exactly<ArgumentException>(
                [&] { (void)Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::full, name); })) {
            EXPECT_EQ(error->get_Message(), "fileName");
            EXPECT_EQ(error->get_ParamName(), "");
        }
        EXPECT_EQ(vlxsimCallCount(), 0U);
    }

    // The library still logs as it was told before.
    std::uint32_t mask = 0;
    std::uint32_t level = 0;
    std::array<char, 256> file{};
    EXPECT_EQ(vlxsimGetLogging(&mask, &level, file.data(), file.size()), 1);
    EXPECT_EQ(mask, 1U);
    EXPECT_EQ(level, 1U);
    EXPECT_EQ(std::string(file.data()), "before.log");
}

// ---- Independence from any device -----------------------------------------------------------

TEST_F(LibraryTest, WorkAfterEveryDeviceIsDisposedAndLeaveDevicesAlone)
{
    {
        Device device;
        device.Open();
        device.Dispose();
    }
    EXPECT_EQ(Device::GetInterfaces().size(), 128U);
    Device::set_BaseInterface(0);
    EXPECT_EQ(Device::get_BaseInterface(), 0);
    EXPECT_TRUE(Device::SetLoggingFacilityLevel(LogMask::off, LogLevel::minimum, std::nullopt));

    // A failing static call touches no device's last error code.
    Device device;
    device.Open();
    fail_next("vlxScanGetInterfaces", VLXSIM_ERROR_INVALID_ARGUMENT);
    EXPECT_THROW((void)Device::GetInterfaces(), VolarinException);
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

} // namespace
