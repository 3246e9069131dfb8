/*
 * Builds the table that lets a suite loop over Device operations without knowing their signatures.
 * A row wraps its member call in a lambda that takes the device from the caller, who must first
 * bring it into the state that the row's target names. Differing return types are reduced to one
 * 64-bit number: byte arrays by length(), calls without a result by returning_nothing(). The rows
 * share the constants below, so the save and restore rows work on matching codes and memory
 * ranges.
 */
#include "support/operations.hpp"

#include <VolarinHelper/Enums.hpp>

#include <array>
#include <string_view>

namespace volarin_test {

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Device;
using VolarinHelper::DiodesStatus;
using VolarinHelper::LogLevel;
using VolarinHelper::LogMask;

// The seven-byte payload of both SaveBytes and SaveSecretBytes. At namespace scope, the lambdas
// can use it without capturing it.
constexpr std::array<std::uint8_t, 7> area{1, 2, 3, 4, 5, 6, 7};
// SetAuthorizationCode, SaveSecretBytes and RestoreSecretBytes all pass this same code, so running
// the first does not leave a code that the other two fail to match. Change it for all three
// together.
constexpr std::array<std::uint8_t, 7> zero_code{};
// Sixteen bytes, the same count that the RestoreMemory row passes as a literal.
constexpr std::array<std::uint8_t, 16> memory_bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
// Within the simulator's default extended memory, away from both of its ends.
constexpr std::int32_t memory_offset = 100;

// Signed, to match the return type of Operation::valid, whereas size() is unsigned.
std::int64_t length(const ByteArray& bytes)
{
    return static_cast<std::int64_t>(bytes.size());
}

// For the operations that return nothing.
template <typename Action>
std::function<std::int64_t(Device&)> returning_nothing(Action action)
{
    // The action is captured by copy because the returned function outlives this call's parameter.
    return [action](Device& device) {
        action(device);
        // A constant result, so two successful runs always compare equal.
        return std::int64_t{0};
    };
}

} // namespace

// Rows are positional: name, target, failure, calls, valid run, bad argument, where a final {}
// means no bad argument. Some bad runs break several arguments at once and so pin the order of the
// checks: SaveMemory(nullopt, -1, -1) must complain about data, RestoreMemory(-1, -1) about
// offset, and SaveSecretBytes with two nulls about code. Reordering those checks in Device changes
// which exception or name is expected here.
const std::vector<Operation>& operations()
{
    using enum Target;
    using enum Failure;
    // Built once, on the first call, and thread-safe as a function-local static. The calls lists
    // are ordered: GetImage, for example, asks for the image size before it fetches the image.
    // LastErrorCode has an empty list because it makes no library call, while Close is listed with
    // its call although no failure of it is reported.
    static const std::vector<Operation> table{
        {"Open", closed_device, raises, {"vlxScanOpenDevice"}, returning_nothing([](Device& d) { d.Open(); }), {}},
        {"OpenOnInterface",
         closed_device,
         raises,
         {"vlxScanOpenDeviceOnInterface"},
         returning_nothing([](Device& d) { d.Open(0); }),
         BadArgument{[](Device& d) { d.Open(128); }, ArgumentError::out_of_range, "interfaceNumber"}},
        {"Close", open_device, impossible, {"vlxScanCloseDevice"}, returning_nothing([](Device& d) { d.Close(); }), {}},
        {"LastErrorCode", open_device, impossible, {}, [](Device& d) { return d.get_LastErrorCode(); }, {}},

        {"GetImage",
         open_device,
         raises,
         {"vlxScanGetImageSize", "vlxScanGetImage2"},
         [](Device& d) { return length(d.GetImage(4)); },
         BadArgument{[](Device& d) { static_cast<void>(d.GetImage(0)); }, ArgumentError::out_of_range, "dose"}},
        {"GetDarkImage",
         open_device,
         raises,
         {"vlxScanGetImageSize", "vlxScanGetDarkImage"},
         [](Device& d) { return length(d.GetDarkImage()); },
         {}},
        {"GetFrame",
         open_device,
         raises,
         {"vlxScanGetImageSize", "vlxScanGetFrame"},
         [](Device& d) { return length(d.GetFrame()); },
         {}},

        {"IsFingerPresent",
         open_device,
         reads_false,
         {"vlxScanIsFingerPresent"},
         [](Device& d) { return d.get_IsFingerPresent(); },
         {}},
        {"GetDetectFakeFinger",
         open_device,
         raises,
         {"vlxScanGetOptions"},
         [](Device& d) { return d.get_DetectFakeFinger(); },
         {}},
        {"SetDetectFakeFinger",
         open_device,
         raises,
         {"vlxScanSetOptions"},
         returning_nothing([](Device& d) { d.set_DetectFakeFinger(false); }),
         {}},
        {"GetFastFingerDetectMethod",
         open_device,
         raises,
         {"vlxScanGetOptions"},
         [](Device& d) { return d.get_FastFingerDetectMethod(); },
         {}},
        {"SetFastFingerDetectMethod",
         open_device,
         raises,
         {"vlxScanSetOptions"},
         returning_nothing([](Device& d) { d.set_FastFingerDetectMethod(true); }),
         {}},
        {"GetReceiveLongImage",
         open_device,
         raises,
         {"vlxScanGetOptions"},
         [](Device& d) { return d.get_ReceiveLongImage(); },
         {}},
        {"SetReceiveLongImage",
         open_device,
         raises,
         {"vlxScanSetOptions"},
         returning_nothing([](Device& d) { d.set_ReceiveLongImage(true); }),
         {}},

        {"VersionInformation",
         open_device,
         raises,
         {"vlxScanGetVersion"},
         [](Device& d) { return d.get_VersionInformation().APIVersion.wMajorVersionHi; },
         {}},
        {"Information",
         open_device,
         raises,
         {"vlxScanGetDeviceInfo"},
         [](Device& d) { return d.get_Information().imageSize.Width; },
         {}},
        {"ImageSize",
         open_device,
         raises,
         {"vlxScanGetImageSize"},
         [](Device& d) { return d.get_ImageSize().Height; },
         {}},
        {"SerialNumber",
         open_device,
         raises,
         {"vlxScanGetSerialNumber"},
         [](Device& d) { return length(d.get_SerialNumber()); },
         {}},

        {"SetDiodesStatus",
         open_device,
         raises,
         {"vlxScanSetDiodesStatus"},
         returning_nothing(
             [](Device& d) { d.SetDiodesStatus(DiodesStatus::turn_on_permanent, DiodesStatus::turn_off); }),
         {}},
        {"GreenDiodesStatus",
         open_device,
         raises,
         {"vlxScanGetDiodesStatus"},
         [](Device& d) { return d.get_GreenDiodesStatus(); },
         {}},
        {"RedDiodesStatus",
         open_device,
         raises,
         {"vlxScanGetDiodesStatus"},
         [](Device& d) { return d.get_RedDiodesStatus(); },
         {}},

        {"GetInterfaces",
         no_device,
         raises,
         {"vlxScanGetInterfaces"},
         [](Device&) { return static_cast<std::int64_t>(Device::GetInterfaces().size()); },
         {}},
        {"GetBaseInterface",
         no_device,
         unchecked,
         {"vlxGetBaseInterfaceNumber"},
         [](Device&) { return Device::get_BaseInterface(); },
         {}},
        {"SetBaseInterface",
         no_device,
         raises,
         {"vlxSetBaseInterface"},
         returning_nothing([](Device&) { Device::set_BaseInterface(0); }),
         BadArgument{[](Device&) { Device::set_BaseInterface(-1); }, ArgumentError::out_of_range, "value"}},
        {"SetLoggingFacilityLevel",
         no_device,
         reads_false,
         {"vlxSetLoggingFacilityLevel"},
         [](Device&) { return Device::SetLoggingFacilityLevel(LogMask::off, LogLevel::minimum, std::nullopt); },
         BadArgument{[](Device&) {
                         using namespace std::string_view_literals;
                         // The sv suffix keeps all nine characters, including the embedded NUL. A
                         // plain literal converted through const char* would end at the NUL and
                         // arrive as "scan", an ordinary name that would not exercise this check.
                         // The valid run above passes no file name at all.
                         static_cast<void>(
                             Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::full, "scan\0.log"sv));
                     },
                     ArgumentError::invalid, "fileName"}},

        {"MemorySize",
         open_device,
         raises,
         {"vlxScanGetExtMemorySize"},
         [](Device& d) { return d.get_MemorySize(); },
         {}},
        {"SaveBytes",
         open_device,
         raises,
         {"vlxScanSave7Bytes"},
         returning_nothing([](Device& d) { d.SaveBytes(area); }),
         BadArgument{[](Device& d) { d.SaveBytes(std::nullopt); }, ArgumentError::null, "buffer"}},
        {"RestoreBytes",
         open_device,
         raises,
         {"vlxScanRestore7Bytes"},
         [](Device& d) { return length(d.RestoreBytes()); },
         {}},
        {"SetAuthorizationCode",
         open_device,
         raises,
         {"vlxScanSetNewAuthorizationCode"},
         returning_nothing([](Device& d) { d.SetAuthorizationCode(zero_code); }),
         BadArgument{[](Device& d) { d.SetAuthorizationCode(std::nullopt); }, ArgumentError::null, "buffer"}},
        {"SaveSecretBytes",
         open_device,
         raises,
         {"vlxScanSaveSecret7Bytes"},
         returning_nothing([](Device& d) { d.SaveSecretBytes(zero_code, area); }),
         BadArgument{[](Device& d) { d.SaveSecretBytes(std::nullopt, std::nullopt); }, ArgumentError::null, "code"}},
        {"RestoreSecretBytes",
         open_device,
         raises,
         {"vlxScanRestoreSecret7Bytes"},
         [](Device& d) { return length(d.RestoreSecretBytes(zero_code)); },
         BadArgument{[](Device& d) { static_cast<void>(d.RestoreSecretBytes(std::nullopt)); }, ArgumentError::null,
                     "code"}},
        {"SaveMemory",
         open_device,
         raises,
         {"vlxScanGetExtMemorySize", "vlxScanSaveExtMemory"},
         returning_nothing([](Device& d) {
             // Writes offsets 100 to 115, the range that the RestoreMemory row reads back. The
             // cast turns the unsigned size into the signed 32-bit count passed here.
             d.SaveMemory(memory_bytes, memory_offset, static_cast<std::int32_t>(memory_bytes.size()));
         }),
         BadArgument{[](Device& d) { d.SaveMemory(std::nullopt, -1, -1); }, ArgumentError::null, "data"}},
        {"RestoreMemory",
         open_device,
         raises,
         {"vlxScanGetExtMemorySize", "vlxScanRestoreExtMemory"},
         [](Device& d) { return length(d.RestoreMemory(memory_offset, 16)); },
         BadArgument{[](Device& d) { static_cast<void>(d.RestoreMemory(-1, -1)); }, ArgumentError::invalid, "offset"}},
    };
    // Every caller gets the same const vector, so references to its rows stay valid until static
    // objects are destroyed at exit.
    return table;
}

} // namespace volarin_test
