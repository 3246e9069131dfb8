// Values that the scanner reports: byte arrays, sizes, versions and device information.
#pragma once

#include <VolarinHelper/Export.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace VolarinHelper {

// Images and stored data come back as fresh arrays owned by the caller.
using ByteArray = std::vector<std::uint8_t>;

struct Size {
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// One version in four parts; a part of -1 is absent, and so is every part after it.
struct Version final {
    std::int16_t wMajorVersionHi;
    std::int16_t wMajorVersionLo;
    std::int16_t wMinorVersionHi;
    std::int16_t wMinorVersionLo;

    static const Version Empty;

    // The dotted form ("1.2.0.7"), ending before the first absent part; "" when the first is absent.
    [[nodiscard]] VOLARINHELPER_API std::string ToString() const;

    friend bool operator==(const Version&, const Version&) = default;
};

inline const Version Version::Empty{0, 0, 0, 0};

struct VersionInfo final {
    Version APIVersion;
    Version HardwareVersion;
    Version FirmwareVersion;

    static const VersionInfo Empty;

    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

inline const VersionInfo VersionInfo::Empty{Version::Empty, Version::Empty, Version::Empty};

struct DeviceInfo final {
    std::uint8_t DeviceCompatibility;
    Size imageSize;

    static const DeviceInfo Empty;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

inline const DeviceInfo DeviceInfo::Empty{0, Size{}};

} // namespace VolarinHelper
