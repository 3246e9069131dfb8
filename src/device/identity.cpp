// Versions, device information, image size and serial number.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Limits.hpp>

#include "core/call.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace VolarinHelper {

using detail::Call;
using detail::ScannerFunctions;

namespace {

// The words keep their bits: all ones reads -1.
Version to_version(const std::uint16_t (&words)[4])
{
    return Version{static_cast<std::int16_t>(words[0]), static_cast<std::int16_t>(words[1]),
                   static_cast<std::int16_t>(words[2]), static_cast<std::int16_t>(words[3])};
}

// Bytes 0x40 0x01 give 0x0140 = 320. The result lies between 0 and 65535, never negative.
std::int32_t little_endian_word(const unsigned char* bytes)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                     (static_cast<std::uint32_t>(bytes[1]) << 8U));
}

} // namespace

std::string Version::ToString() const
{
    const std::array<std::int16_t, 4> parts{wMajorVersionHi, wMajorVersionLo, wMinorVersionHi, wMinorVersionLo};
    std::string text;
    // The first -1 ends the text, even if later parts are set: 1, 2, -1, 5 gives "1.2", and a
    // leading -1 gives an empty string.
    for (std::size_t index = 0; index < parts.size() && parts[index] != -1; ++index) {
        if (index != 0) {
            text += '.';
        }
        // The longest value, -32768, takes 6 characters, so to_chars cannot run out of room. It
        // writes no terminator, hence the append up to end.
        std::array<char, 8> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), parts[index]).ptr;
        text.append(digits.data(), end);
    }
    return text;
}

VersionInfo Device::get_VersionInformation()
{
    Call call(*this);
    __VLXSCAN_VERSION_INFO record{};
    // The record carries its own size into the call, so this must be set after the zeroing and
    // before the call.
    record.dwVersionInfoSize = sizeof record;
    call(&ScannerFunctions::vlxScanGetVersion, &record);
    return VersionInfo{to_version(record.wAPI), to_version(record.wHardware), to_version(record.wFirmware)};
}

DeviceInfo Device::get_Information()
{
    Call call(*this);
    __VLXSCAN_DEVICE_INFO record{};
    record.dwStructSize = sizeof record;
    call(&ScannerFunctions::vlxScanGetDeviceInfo, &record);

    // The record is packed: the two words sit at odd offsets, height first.
    std::array<unsigned char, sizeof record> bytes{};
    // Working on a byte copy avoids forming a pointer or reference to a misaligned word.
    std::memcpy(bytes.data(), &record, sizeof record);
    // Offset 4 is a single byte, 5 and 6 hold the height, 7 and 8 the width.
    DeviceInfo info{bytes[4], Size{}};
    info.imageSize.Height = little_endian_word(&bytes[5]);
    info.imageSize.Width = little_endian_word(&bytes[7]);
    return info;
}

Size Device::get_ImageSize()
{
    Call call(*this);
    __VLXSCAN_IMAGE_SIZE record{};
    call(&ScannerFunctions::vlxScanGetImageSize, &record);
    return Size{record.nWidth, record.nHeight};
}

ByteArray Device::get_SerialNumber()
{
    Call call(*this);
    // The call is given no length, so the array must have its full size beforehand.
    ByteArray serial(SerialNumberSize);
    call(&ScannerFunctions::vlxScanGetSerialNumber, serial.data());
    return serial;
}

} // namespace VolarinHelper
