// The simulated scanner's behaviour through the raw scanner-library functions.
#include "last_error.hpp"
#include "support/simulator.hpp"
#include "vlxVolarin.h"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using vlxsim_test::last_error;
using vlxsim_test::set_last_error;

constexpr std::size_t image_bytes = 320 * 480;

// A scanner opened on the default interface for each test.
class ScannerTest : public volarin_test::SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        handle = vlxScanOpenDevice();
        ASSERT_NE(handle, nullptr);
    }

    void TearDown() override
    {
        vlxScanCloseDevice(handle);
        SimulatorTest::TearDown();
    }

    // Runs a call expected to fail and returns the code it left.
    static std::uint32_t failure_of(const std::function<std::int32_t()>& call)
    {
        set_last_error(0);
        EXPECT_EQ(call(), 0);
        return last_error();
    }

    std::vector<std::uint8_t> image(std::int32_t dose = 4)
    {
        std::vector<std::uint8_t> bytes(image_bytes);
        EXPECT_EQ(vlxScanGetImage2(handle, dose, bytes.data()), 1);
        return bytes;
    }

    std::uint32_t options()
    {
        std::uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(vlxScanGetOptions(handle, &word), 1);
        return word;
    }

    void* handle = nullptr;
};

struct NamedCall {
    const char* name;
    std::function<std::int32_t(void*)> call;
};

struct Signature {
    std::string_view returns;
    std::string_view name;
    std::string_view parameters;
};

#define VLXSIM_TEST_SIGNATURE(returnType, name, parameters) Signature{#returnType, #name, #parameters},
constexpr std::array signatures = {VLXVOLARIN_FUNCTIONS(VLXSIM_TEST_SIGNATURE)};
#undef VLXSIM_TEST_SIGNATURE

// "vlxScanGetImage2" of a table's "GetImage2" or "GetDiodesStatus green".
std::string function_of(const NamedCall& entry)
{
    const std::string_view name = entry.name;
    return "vlxScan" + std::string(name.substr(0, name.find(' ')));
}

template <typename Wanted>
std::vector<std::string> functions_where(Wanted wanted)
{
    std::vector<std::string> names;
    for (const Signature& signature : signatures) {
        if (wanted(signature)) {
            names.emplace_back(signature.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> functions_of(const std::vector<NamedCall>& table)
{
    std::vector<std::string> names;
    for (const NamedCall& entry : table) {
        names.push_back(function_of(entry));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool takes_handle(const Signature& signature)
{
    return signature.parameters.starts_with("(void* handle");
}

// A pointer among the parameters besides the handle.
bool takes_pointer(const Signature& signature)
{
    const std::string_view rest = takes_handle(signature) ? signature.parameters.substr(13) : signature.parameters;
    return rest.find('*') != std::string_view::npos;
}

// Every function that takes a handle, with arguments that would otherwise succeed.
std::vector<NamedCall> device_calls()
{
    static std::vector<std::uint8_t> buffer(image_bytes);
    static std::array<std::uint8_t, 7> seven{};
    return {
        {"GetImageSize",
         [](void* h) {
             __VLXSCAN_IMAGE_SIZE s{};
             return vlxScanGetImageSize(h, &s);
         }},
        {"GetImage2", [](void* h) { return vlxScanGetImage2(h, 4, buffer.data()); }},
        {"GetDarkImage", [](void* h) { return vlxScanGetDarkImage(h, buffer.data()); }},
        {"GetFrame", [](void* h) { return vlxScanGetFrame(h, buffer.data(), nullptr); }},
        {"GetOptions",
         [](void* h) {
             std::uint32_t o = 0;
             return vlxScanGetOptions(h, &o);
         }},
        {"SetOptions", [](void* h) { return vlxScanSetOptions(h, 1, 1); }},
        {"IsFingerPresent", [](void* h) { return vlxScanIsFingerPresent(h, nullptr); }},
        {"GetVersion",
         [](void* h) {
             __VLXSCAN_VERSION_INFO v{28, {}, {}, {}};
             return vlxScanGetVersion(h, &v);
         }},
        {"GetDeviceInfo",
         [](void* h) {
             __VLXSCAN_DEVICE_INFO i{9, 0, 0, 0};
             return vlxScanGetDeviceInfo(h, &i);
         }},
        {"GetSerialNumber", [](void* h) { return vlxScanGetSerialNumber(h, buffer.data()); }},
        {"GetDiodesStatus",
         [](void* h) {
             std::int32_t g = 0, r = 0;
             return vlxScanGetDiodesStatus(h, &g, &r);
         }},
        {"SetDiodesStatus", [](void* h) { return vlxScanSetDiodesStatus(h, 1, 0); }},
        {"GetExtMemorySize",
         [](void* h) {
             std::int32_t s = 0;
             return vlxScanGetExtMemorySize(h, &s);
         }},
        {"Save7Bytes", [](void* h) { return vlxScanSave7Bytes(h, seven.data()); }},
        {"Restore7Bytes", [](void* h) { return vlxScanRestore7Bytes(h, seven.data()); }},
        {"SetNewAuthorizationCode", [](void* h) { return vlxScanSetNewAuthorizationCode(h, seven.data()); }},
        {"SaveSecret7Bytes", [](void* h) { return vlxScanSaveSecret7Bytes(h, seven.data(), seven.data()); }},
        {"RestoreSecret7Bytes", [](void* h) { return vlxScanRestoreSecret7Bytes(h, seven.data(), seven.data()); }},
        {"SaveExtMemory", [](void* h) { return vlxScanSaveExtMemory(h, buffer.data(), 0, 16); }},
        {"RestoreExtMemory", [](void* h) { return vlxScanRestoreExtMemory(h, buffer.data(), 0, 16); }},
    };
}

TEST(ScannerTables, EveryHandleTakingFunctionIsCalled)
{
    // vlxScanCloseDevice reports nothing, so it has no status to check.
    EXPECT_EQ(functions_of(device_calls()), functions_where([](const Signature& signature) {
                  return takes_handle(signature) && signature.returns == "int32_t";
              }));
}

TEST_F(ScannerTest, EveryOpenGivesANewHandleAndCloseEndsIt)
{
    void* second = vlxScanOpenDevice();
    void* third = vlxScanOpenDeviceOnInterface(0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(second, handle);
    EXPECT_NE(third, second);
    EXPECT_EQ(vlxsimOpenHandleCount(), 3);

    vlxScanCloseDevice(second);
    EXPECT_EQ(vlxsimOpenHandleCount(), 2);
    EXPECT_EQ(failure_of([&] { return vlxScanIsFingerPresent(second, nullptr); }), VLXSIM_ERROR_INVALID_HANDLE);
    // The other handles on the same scanner go on working.
    EXPECT_EQ(vlxScanIsFingerPresent(third, nullptr), 1);

    set_last_error(0);
    vlxScanCloseDevice(second);
    EXPECT_EQ(last_error(), VLXSIM_ERROR_INVALID_HANDLE);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 1);
    vlxScanCloseDevice(third);
}

TEST_F(ScannerTest, ResetForgetsOpenHandles)
{
    vlxsimReset();
    EXPECT_EQ(vlxsimOpenHandleCount(), 0);
    EXPECT_EQ(failure_of([&] { return vlxScanIsFingerPresent(handle, nullptr); }), VLXSIM_ERROR_INVALID_HANDLE);
    vlxScanCloseDevice(handle);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 1);
    handle = vlxScanOpenDevice();
    EXPECT_EQ(vlxsimOpenHandleCount(), 1);
}

TEST_F(ScannerTest, EveryDeviceFunctionRefusesAHandleThatIsNotOpen)
{
    void* closed = vlxScanOpenDevice();
    vlxScanCloseDevice(closed);
    for (const NamedCall& entry : device_calls()) {
        for (void* stale : {closed, static_cast<void*>(nullptr)}) {
            EXPECT_EQ(failure_of([&] { return entry.call(stale); }), VLXSIM_ERROR_INVALID_HANDLE) << entry.name;
        }
        EXPECT_EQ(entry.call(handle), 1) << entry.name;
    }
}

TEST_F(ScannerTest, SuccessLeavesTheLastErrorAlone)
{
    for (const NamedCall& entry : device_calls()) {
        set_last_error(4242);
        EXPECT_EQ(entry.call(handle), 1) << entry.name;
        EXPECT_EQ(last_error(), 4242U) << entry.name;
    }
}

TEST_F(ScannerTest, AMissingBufferIsAnInvalidArgument)
{
    std::array<std::uint8_t, 7> seven{};
    std::int32_t number = 0;
    const std::vector<NamedCall> calls = {
        {"GetImageSize", [](void* h) { return vlxScanGetImageSize(h, nullptr); }},
        {"GetImage2", [](void* h) { return vlxScanGetImage2(h, 4, nullptr); }},
        {"GetDarkImage", [](void* h) { return vlxScanGetDarkImage(h, nullptr); }},
        {"GetFrame", [](void* h) { return vlxScanGetFrame(h, nullptr, nullptr); }},
        {"GetOptions", [](void* h) { return vlxScanGetOptions(h, nullptr); }},
        {"GetVersion", [](void* h) { return vlxScanGetVersion(h, nullptr); }},
        {"GetDeviceInfo", [](void* h) { return vlxScanGetDeviceInfo(h, nullptr); }},
        {"GetSerialNumber", [](void* h) { return vlxScanGetSerialNumber(h, nullptr); }},
        {"GetDiodesStatus green", [&](void* h) { return vlxScanGetDiodesStatus(h, nullptr, &number); }},
        {"GetDiodesStatus red", [&](void* h) { return vlxScanGetDiodesStatus(h, &number, nullptr); }},
        {"GetInterfaces", [](void*) { return vlxScanGetInterfaces(nullptr); }},
        {"GetExtMemorySize", [](void* h) { return vlxScanGetExtMemorySize(h, nullptr); }},
        {"Save7Bytes", [](void* h) { return vlxScanSave7Bytes(h, nullptr); }},
        {"Restore7Bytes", [](void* h) { return vlxScanRestore7Bytes(h, nullptr); }},
        {"SetNewAuthorizationCode", [](void* h) { return vlxScanSetNewAuthorizationCode(h, nullptr); }},
        {"SaveSecret7Bytes code", [&](void* h) { return vlxScanSaveSecret7Bytes(h, nullptr, seven.data()); }},
        {"SaveSecret7Bytes data", [&](void* h) { return vlxScanSaveSecret7Bytes(h, seven.data(), nullptr); }},
        {"RestoreSecret7Bytes code", [&](void* h) { return vlxScanRestoreSecret7Bytes(h, nullptr, seven.data()); }},
        {"RestoreSecret7Bytes data", [&](void* h) { return vlxScanRestoreSecret7Bytes(h, seven.data(), nullptr); }},
        {"SaveExtMemory", [](void* h) { return vlxScanSaveExtMemory(h, nullptr, 0, 1); }},
        {"RestoreExtMemory", [](void* h) { return vlxScanRestoreExtMemory(h, nullptr, 0, 1); }},
    };
    for (const NamedCall& entry : calls) {
        EXPECT_EQ(failure_of([&] { return entry.call(handle); }), VLXSIM_ERROR_INVALID_ARGUMENT) << entry.name;
    }
    // Every function with a buffer is here, but those whose pointer may be null: the finger
    // query's frame parameters and the log file's name.
    EXPECT_EQ(functions_of(calls), functions_where([](const Signature& signature) {
                  return takes_pointer(signature) && signature.name != "vlxScanIsFingerPresent" &&
                         signature.name != "vlxSetLoggingFacilityLevel";
              }));
}

TEST_F(ScannerTest, OpensOnlyWhereAScannerIsConnected)
{
    EXPECT_EQ(failure_of([] { return vlxScanOpenDeviceOnInterface(1) != nullptr; }), VLXSIM_ERROR_NO_DEVICE);
    for (const std::int32_t outside : {-1, 128, INT_MIN}) {
        EXPECT_EQ(failure_of([&] { return vlxScanOpenDeviceOnInterface(outside) != nullptr; }),
                  VLXSIM_ERROR_INVALID_ARGUMENT)
            << outside;
    }

    std::array<std::int32_t, 128> statuses{};
    statuses.fill(1);
    statuses[5] = 0;
    vlxsimSetInterfaces(statuses.data());
    void* fifth = vlxScanOpenDeviceOnInterface(5);
    ASSERT_NE(fifth, nullptr);
    std::array<std::uint8_t, 8> serial{};
    ASSERT_EQ(vlxScanGetSerialNumber(fifth, serial.data()), 1);
    std::array<std::uint8_t, 8> first{};
    ASSERT_EQ(vlxScanGetSerialNumber(handle, first.data()), 1);
    EXPECT_NE(serial, first) << "each interface's scanner has its own serial number";
    vlxScanCloseDevice(fifth);
}

TEST_F(ScannerTest, OpenDeviceOpensTheBaseInterface)
{
    ASSERT_EQ(vlxSetBaseInterface(5), 1);
    EXPECT_EQ(failure_of([] { return vlxScanOpenDevice() != nullptr; }), VLXSIM_ERROR_NO_DEVICE);

    std::array<std::int32_t, 128> statuses{};
    statuses.fill(1);
    statuses[5] = 0;
    vlxsimSetInterfaces(statuses.data());
    void* opened = vlxScanOpenDevice();
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(vlxScanSave7Bytes(opened, "fifth!!"), 1);
    std::array<char, 7> plain{};
    ASSERT_EQ(vlxScanRestore7Bytes(handle, plain.data()), 1);
    EXPECT_EQ(plain, (std::array<char, 7>{})) << "interface 0's scanner keeps its own area";
    vlxScanCloseDevice(opened);

    vlxsimSetBaseInterface(-7);
    EXPECT_EQ(failure_of([] { return vlxScanOpenDevice() != nullptr; }), VLXSIM_ERROR_NO_DEVICE);
}

TEST_F(ScannerTest, CapturesAreDeterministicPerIndexAndDose)
{
    const std::vector<std::uint8_t> first = image();
    const std::vector<std::uint8_t> second = image();
    EXPECT_NE(first, second) << "each capture is a new placement";

    vlxsimReset();
    handle = vlxScanOpenDevice();
    EXPECT_EQ(image(), first) << "the same finger, seed, index and dose give the same bytes";
    EXPECT_NE(image(7), second) << "the dose changes the picture";
}

TEST_F(ScannerTest, CaptureChecksTheDoseAndWritesTheReportedSize)
{
    for (const std::int32_t dose : {0, 8, -1, INT_MIN}) {
        std::vector<std::uint8_t> bytes(image_bytes);
        EXPECT_EQ(failure_of([&] { return vlxScanGetImage2(handle, dose, bytes.data()); }),
                  VLXSIM_ERROR_INVALID_ARGUMENT)
            << dose;
    }

    // Past the reported byte count the caller's buffer is never touched.
    vlxsimSetImageSize(10, 10, 100);
    std::vector<std::uint8_t> bytes(200, 0xAB);
    ASSERT_EQ(vlxScanGetDarkImage(handle, bytes.data()), 1);
    EXPECT_TRUE(std::all_of(bytes.begin() + 100, bytes.end(), [](std::uint8_t byte) { return byte == 0xAB; }));
    EXPECT_FALSE(std::all_of(bytes.begin(), bytes.begin() + 100, [](std::uint8_t byte) { return byte == 0xAB; }));
}

// Whatever picture the scanner reports, a capture draws only the bytes asked for: a huge picture
// with a small byte count neither exhausts memory nor writes past the buffer.
TEST_F(ScannerTest, HugeReportedPicturesDrawOnlyTheReportedBytes)
{
    struct Case {
        std::int32_t width;
        std::int32_t height;
        std::int32_t bytes;
    };
    const std::vector<Case> cases = {
        {100000, 100000, 100}, {INT32_MAX, INT32_MAX, 4096}, {INT32_MAX, 1, 4096},
        {1, INT32_MAX, 4096},  {70000, 3, 150000},           {5000, INT32_MAX, 12345},
    };
    constexpr std::uint8_t guard = 0xAB;
    constexpr std::size_t margin = 64;
    for (const Case& c : cases) {
        vlxsimSetImageSize(c.width, c.height, c.bytes);
        const auto bytes = static_cast<std::size_t>(c.bytes);
        for (const char* kind : {"image", "dark", "frame"}) {
            std::vector<std::uint8_t> buffer(bytes + margin, guard);
            const std::string name = kind;
            const std::int32_t status = name == "image"  ? vlxScanGetImage2(handle, 4, buffer.data())
                                        : name == "dark" ? vlxScanGetDarkImage(handle, buffer.data())
                                                         : vlxScanGetFrame(handle, buffer.data(), nullptr);
            const std::string label = name + " " + std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                                      std::to_string(c.bytes) + " bytes";
            EXPECT_EQ(status, 1) << label;
            const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(bytes);
            EXPECT_TRUE(std::all_of(end, buffer.end(), [](std::uint8_t byte) { return byte == guard; })) << label;
            // Drawn, not skipped: the sensor's noise never leaves every byte at the guard value.
            EXPECT_NE(std::count(buffer.begin(), end, guard), c.bytes) << label;
        }
    }
}

TEST_F(ScannerTest, CaptureLimitLeavesTheRestOfTheBufferAlone)
{
    for (const std::int32_t limit : {0, 1, 1000}) {
        vlxsimSetCaptureLimit(limit);
        std::vector<std::uint8_t> bytes(image_bytes, 0xAB);
        ASSERT_EQ(vlxScanGetFrame(handle, bytes.data(), nullptr), 1);
        EXPECT_TRUE(std::all_of(bytes.begin() + limit, bytes.end(), [](std::uint8_t byte) { return byte == 0xAB; }))
            << limit;
    }
}

TEST_F(ScannerTest, WithoutAFingerACaptureShowsTheBackground)
{
    const std::vector<std::uint8_t> with_finger = image();
    vlxsimReset();
    handle = vlxScanOpenDevice();
    vlxsimSetFingerPresent(0);
    // "No finger" is an answer, not a failure: the last-error value is cleared, not left as it was.
    set_last_error(VLXSIM_ERROR_INVALID_HANDLE);
    EXPECT_EQ(vlxScanIsFingerPresent(handle, nullptr), 0);
    EXPECT_EQ(last_error(), 0U);
    EXPECT_NE(image(), with_finger);
    vlxsimSetFingerPresent(1);
    EXPECT_EQ(vlxScanIsFingerPresent(handle, nullptr), 1);
}

TEST_F(ScannerTest, AFakeFingerIsRefusedOnlyWhileDetectionIsOn)
{
    vlxsimSetFakeFinger(1);
    std::vector<std::uint8_t> bytes(image_bytes);
    EXPECT_EQ(vlxScanGetImage2(handle, 4, bytes.data()), 1) << "without detection a fake finger is captured";

    ASSERT_EQ(vlxScanSetOptions(handle, VLXSIM_OPTION_DETECT_FAKE_FINGER, VLXSIM_OPTION_DETECT_FAKE_FINGER), 1);
    EXPECT_EQ(failure_of([&] { return vlxScanGetImage2(handle, 4, bytes.data()); }), VLXSIM_ERROR_FAKE_FINGER);
    EXPECT_EQ(failure_of([&] { return vlxScanGetFrame(handle, bytes.data(), nullptr); }), VLXSIM_ERROR_FAKE_FINGER);
    EXPECT_EQ(vlxScanGetDarkImage(handle, bytes.data()), 1) << "a dark image sees no finger";
    EXPECT_EQ(vlxScanIsFingerPresent(handle, nullptr), 1);

    vlxsimSetFingerPresent(0);
    EXPECT_EQ(vlxScanGetImage2(handle, 4, bytes.data()), 1) << "with no finger there is nothing to refuse";
}

TEST_F(ScannerTest, SetOptionsChangesOnlyTheMaskedBits)
{
    struct Case {
        std::uint32_t before, mask, flags, after;
    };
    for (const Case& c : {Case{5, 2, 2, 7}, Case{7, 2, 0, 5}, Case{0xFF, 0, 0, 0xFF}, Case{0, 1, 7, 1},
                          Case{0x80000000, 0xFFFFFFFF, 0x12345678, 0x12345678}}) {
        vlxsimSetOptions(c.before);
        ASSERT_EQ(vlxScanSetOptions(handle, c.mask, c.flags), 1);
        EXPECT_EQ(options(), c.after) << c.before << " mask " << c.mask << " flags " << c.flags;
        EXPECT_EQ(vlxsimGetOptions(), c.after);
    }
}

TEST_F(ScannerTest, HandlesOfOneScannerShareItsStateAndOtherScannersKeepTheirOwn)
{
    std::array<std::int32_t, 128> statuses{};
    statuses.fill(1);
    statuses[0] = 0;
    statuses[3] = 0;
    vlxsimSetInterfaces(statuses.data());
    void* same = vlxScanOpenDeviceOnInterface(0);
    void* other = vlxScanOpenDeviceOnInterface(3);
    ASSERT_EQ(vlxScanSetOptions(handle, 4, 4), 1);
    ASSERT_EQ(vlxScanSetDiodesStatus(handle, 255, 1), 1);

    std::uint32_t word = 0;
    std::int32_t green = 0;
    std::int32_t red = 0;
    ASSERT_EQ(vlxScanGetOptions(same, &word), 1);
    EXPECT_EQ(word, 4U);
    ASSERT_EQ(vlxScanGetOptions(other, &word), 1);
    EXPECT_EQ(word, 0U);
    ASSERT_EQ(vlxScanGetDiodesStatus(same, &green, &red), 1);
    EXPECT_EQ(green, 255);
    EXPECT_EQ(red, 1);
    ASSERT_EQ(vlxScanGetDiodesStatus(other, &green, &red), 1);
    EXPECT_EQ(green, 0);
    vlxScanCloseDevice(same);
    vlxScanCloseDevice(other);
}

TEST_F(ScannerTest, VersionRecordIsFilledAfterItsSizeField)
{
    __VLXSCAN_VERSION_INFO small{27, {}, {}, {}};
    EXPECT_EQ(failure_of([&] { return vlxScanGetVersion(handle, &small); }), VLXSIM_ERROR_INVALID_ARGUMENT);

    __VLXSCAN_VERSION_INFO version{28, {}, {}, {}};
    ASSERT_EQ(vlxScanGetVersion(handle, &version), 1);
    EXPECT_EQ(version.dwVersionInfoSize, 28U);
    EXPECT_EQ(std::vector<std::uint16_t>(version.wAPI, version.wAPI + 4), (std::vector<std::uint16_t>{3, 1, 0, 12}));

    const std::array<std::uint16_t, 12> words = {1, 2, 3, 4, 5, 6, 7, 8, 0xFFFF, 0x8000, 11, 12};
    vlxsimSetVersion(words.data());
    ASSERT_EQ(vlxScanGetVersion(handle, &version), 1);
    std::vector<std::uint16_t> read(version.wAPI, version.wAPI + 4);
    read.insert(read.end(), version.wHardware, version.wHardware + 4);
    read.insert(read.end(), version.wFirmware, version.wFirmware + 4);
    EXPECT_EQ(read, std::vector<std::uint16_t>(words.begin(), words.end()));
}

TEST_F(ScannerTest, DeviceInformationIsFilledAfterItsSizeField)
{
    __VLXSCAN_DEVICE_INFO small{8, 0, 0, 0};
    EXPECT_EQ(failure_of([&] { return vlxScanGetDeviceInfo(handle, &small); }), VLXSIM_ERROR_INVALID_ARGUMENT);

    __VLXSCAN_DEVICE_INFO info{9, 0, 0, 0};
    ASSERT_EQ(vlxScanGetDeviceInfo(handle, &info), 1);
    EXPECT_EQ(info.dwStructSize, 9U);
    EXPECT_EQ(info.byDeviceCompatibility, 1);
    // Copies: a reference to a field of the packed record would be misaligned.
    EXPECT_EQ(std::uint16_t{info.wHeight}, 480);
    EXPECT_EQ(std::uint16_t{info.wWidth}, 320);

    const std::array<std::uint8_t, 9> record = {0xEE, 0xEE, 0xEE, 0xEE, 7, 0xF4, 0x01, 0xFF, 0xFF};
    vlxsimSetDeviceInfo(record.data());
    ASSERT_EQ(vlxScanGetDeviceInfo(handle, &info), 1);
    std::array<std::uint8_t, 9> bytes{};
    std::memcpy(bytes.data(), &info, bytes.size());
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 9>{9, 0, 0, 0, 7, 0xF4, 0x01, 0xFF, 0xFF}));
}

TEST_F(ScannerTest, DiodesReadBackWhatWasSet)
{
    for (const auto& [green, red] : {std::pair<std::uint8_t, std::uint8_t>{255, 0}, {1, 7}, {0, 255}}) {
        ASSERT_EQ(vlxScanSetDiodesStatus(handle, green, red), 1);
        std::int32_t read_green = -1;
        std::int32_t read_red = -1;
        ASSERT_EQ(vlxScanGetDiodesStatus(handle, &read_green, &read_red), 1);
        EXPECT_EQ(read_green, green);
        EXPECT_EQ(read_red, red);
    }
}

TEST_F(ScannerTest, InterfaceListReportsWhatIsConnected)
{
    __VLXSCAN_INTERFACES_LIST list{};
    ASSERT_EQ(vlxScanGetInterfaces(&list), 1);
    EXPECT_EQ(list.InterfaceStatus[0], 0);
    EXPECT_TRUE(
        std::all_of(list.InterfaceStatus + 1, list.InterfaceStatus + 128, [](std::int32_t s) { return s == 1; }));

    std::array<std::int32_t, 128> statuses{};
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        statuses[index] = static_cast<std::int32_t>(index) - 3;
    }
    vlxsimSetInterfaces(statuses.data());
    ASSERT_EQ(vlxScanGetInterfaces(&list), 1);
    EXPECT_TRUE(std::equal(statuses.begin(), statuses.end(), list.InterfaceStatus));
}

TEST_F(ScannerTest, BaseInterfaceAcceptsOnlyInterfaceNumbers)
{
    EXPECT_EQ(vlxGetBaseInterfaceNumber(), 0);
    for (const std::int32_t number : {127, 0, 64}) {
        ASSERT_EQ(vlxSetBaseInterface(number), 1);
        EXPECT_EQ(vlxGetBaseInterfaceNumber(), number);
    }
    for (const std::int32_t outside : {128, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(failure_of([&] { return vlxSetBaseInterface(outside); }), VLXSIM_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(vlxGetBaseInterfaceNumber(), 64);
    }
    vlxsimSetBaseInterface(-7);
    EXPECT_EQ(vlxGetBaseInterfaceNumber(), -7) << "what the scanner reports is returned unchecked";
}

TEST_F(ScannerTest, LoggingKeepsItsOwnCopyOfTheName)
{
    std::string name = "scanner.log";
    ASSERT_EQ(vlxSetLoggingFacilityLevel(5, 2, name.c_str()), 1);
    name.assign(name.size(), 'x');
    std::uint32_t mask = 0;
    std::uint32_t level = 0;
    std::array<char, 64> kept{};
    EXPECT_EQ(vlxsimGetLogging(&mask, &level, kept.data(), kept.size()), 1);
    EXPECT_STREQ(kept.data(), "scanner.log");
    EXPECT_EQ(mask, 5U);
    EXPECT_EQ(level, 2U);

    std::array<char, 4> short_buffer{};
    EXPECT_EQ(vlxsimGetLogging(nullptr, nullptr, short_buffer.data(), short_buffer.size()), 1);
    EXPECT_STREQ(short_buffer.data(), "sca");

    ASSERT_EQ(vlxSetLoggingFacilityLevel(8, 3, ""), 1);
    EXPECT_EQ(vlxsimGetLogging(&mask, &level, kept.data(), kept.size()), 1);
    EXPECT_STREQ(kept.data(), "");
    ASSERT_EQ(vlxSetLoggingFacilityLevel(0, 0, nullptr), 1);
    EXPECT_EQ(vlxsimGetLogging(&mask, &level, kept.data(), kept.size()), 0);
}

TEST_F(ScannerTest, ExtendedMemoryRefusesAccessOutsideItself)
{
    std::int32_t size = 0;
    ASSERT_EQ(vlxScanGetExtMemorySize(handle, &size), 1);
    ASSERT_EQ(size, 4096);

    struct Case {
        std::int32_t offset, count;
        bool inside;
    };
    std::vector<std::uint8_t> bytes(4096);
    for (const Case& c : {Case{0, 4096, true}, Case{4096, 0, true}, Case{4095, 1, true}, Case{4095, 2, false},
                          Case{4097, 0, false}, Case{-1, 1, false}, Case{0, -1, false}, Case{INT_MAX, 1, false},
                          Case{1, INT_MAX, false}, Case{INT_MIN, 16, false}}) {
        if (c.inside) {
            EXPECT_EQ(vlxScanSaveExtMemory(handle, bytes.data(), c.offset, c.count), 1) << c.offset << "+" << c.count;
            EXPECT_EQ(vlxScanRestoreExtMemory(handle, bytes.data(), c.offset, c.count), 1);
        } else {
            EXPECT_EQ(failure_of([&] { return vlxScanSaveExtMemory(handle, bytes.data(), c.offset, c.count); }),
                      VLXSIM_ERROR_OUT_OF_RANGE)
                << c.offset << "+" << c.count;
            EXPECT_EQ(failure_of([&] { return vlxScanRestoreExtMemory(handle, bytes.data(), c.offset, c.count); }),
                      VLXSIM_ERROR_OUT_OF_RANGE)
                << c.offset << "+" << c.count;
        }
    }
}

TEST_F(ScannerTest, ExtendedMemoryKeepsWhatWasWritten)
{
    const std::string text = "fingerprint";
    ASSERT_EQ(vlxScanSaveExtMemory(handle, text.data(), 100, static_cast<std::int32_t>(text.size())), 1);
    std::vector<char> around(text.size() + 2, '?');
    ASSERT_EQ(vlxScanRestoreExtMemory(handle, around.data(), 99, static_cast<std::int32_t>(around.size())), 1);
    EXPECT_EQ(std::string(around.begin(), around.end()), std::string(1, '\0') + text + std::string(1, '\0'));

    vlxsimSetMemorySize(100);
    std::int32_t size = 0;
    ASSERT_EQ(vlxScanGetExtMemorySize(handle, &size), 1);
    EXPECT_EQ(size, 100);
    std::vector<std::uint8_t> all(100, 0xAB);
    ASSERT_EQ(vlxScanRestoreExtMemory(handle, all.data(), 0, 100), 1);
    EXPECT_EQ(all, std::vector<std::uint8_t>(100, 0)) << "a resized memory starts zero-filled";
    EXPECT_EQ(vlxScanRestoreExtMemory(handle, all.data(), 90, 10), 1);
    EXPECT_EQ(failure_of([&] { return vlxScanRestoreExtMemory(handle, all.data(), 90, 11); }),
              VLXSIM_ERROR_OUT_OF_RANGE);
}

TEST_F(ScannerTest, PlainAreaKeepsSevenBytes)
{
    const std::array<std::uint8_t, 7> data = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(vlxScanSave7Bytes(handle, data.data()), 1);
    std::array<std::uint8_t, 8> read{};
    read.fill(0xAB);
    ASSERT_EQ(vlxScanRestore7Bytes(handle, read.data()), 1);
    EXPECT_EQ(read, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 0xAB}));
}

TEST_F(ScannerTest, ProtectedAreaRefusesAWrongCode)
{
    const std::array<std::uint8_t, 7> zero_code{};
    const std::array<std::uint8_t, 7> new_code = {9, 9, 9, 9, 9, 9, 9};
    const std::array<std::uint8_t, 7> secret = {'s', 'e', 'c', 'r', 'e', 't', '!'};
    const std::array<std::uint8_t, 7> other = {1, 1, 1, 1, 1, 1, 1};
    std::array<std::uint8_t, 7> read{};

    ASSERT_EQ(vlxScanSaveSecret7Bytes(handle, zero_code.data(), secret.data()), 1) << "the first code is all zeros";
    ASSERT_EQ(vlxScanSetNewAuthorizationCode(handle, new_code.data()), 1);

    EXPECT_EQ(failure_of([&] { return vlxScanRestoreSecret7Bytes(handle, zero_code.data(), read.data()); }),
              VLXSIM_ERROR_ACCESS_DENIED);
    EXPECT_EQ(read, (std::array<std::uint8_t, 7>{})) << "a refused read writes nothing";
    // One wrong byte, the last, is enough to be refused.
    std::array<std::uint8_t, 7> almost = new_code;
    almost[6] = 8;
    EXPECT_EQ(failure_of([&] { return vlxScanSaveSecret7Bytes(handle, almost.data(), other.data()); }),
              VLXSIM_ERROR_ACCESS_DENIED);

    ASSERT_EQ(vlxScanRestoreSecret7Bytes(handle, new_code.data(), read.data()), 1);
    EXPECT_EQ(read, secret) << "the data survives the code change and the refused write";
}

TEST_F(ScannerTest, ConcurrentCallsFromManyThreadsStayConsistent)
{
    constexpr int thread_count = 8;
    constexpr int rounds = 200;
    std::vector<int> failures(thread_count, 0);
    std::vector<std::thread> threads;
    for (int index = 0; index < thread_count; ++index) {
        threads.emplace_back([index, &failures] {
            void* own = vlxScanOpenDevice();
            for (int round = 0; round < rounds; ++round) {
                const std::uint8_t value = static_cast<std::uint8_t>(round);
                std::uint8_t read = 0;
                if (vlxScanSaveExtMemory(own, &value, index, 1) == 0 ||
                    vlxScanRestoreExtMemory(own, &read, index, 1) == 0 || read != value) {
                    ++failures[static_cast<std::size_t>(index)];
                }
            }
            vlxScanCloseDevice(own);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(thread_count, 0));
    EXPECT_EQ(vlxsimOpenHandleCount(), 1);
    EXPECT_EQ(vlxsimCountCalls("vlxScanSaveExtMemory"), static_cast<std::size_t>(thread_count * rounds));
}

} // namespace
