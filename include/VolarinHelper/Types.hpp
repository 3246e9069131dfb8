// Values that the scanner reports: byte arrays, sizes, versions and device information.
#pragma once

#include <VolarinHelper/Export.hpp>

#include <cstdint>
#include <string>
#include <vector>

/// @brief Everything VolarinHelper offers: Device over the scanner library, the records and
///        enumerations it reports, and the exceptions it throws.
namespace VolarinHelper {

/// Images and stored data come back as fresh arrays owned by the caller.
using ByteArray = std::vector<std::uint8_t>;

/// @brief A width and a height, in pixels.
struct Size {
    std::int32_t Width = 0;  ///< Pixels in a row.
    std::int32_t Height = 0; ///< Rows.

    /// @brief Equal when both dimensions are.
    friend bool operator==(const Size&, const Size&) = default;
};

/// @brief One version in four parts. A part of -1 is absent, and so is every part after it.
///
/// The scanner reports each part as an unsigned 16-bit word; it is kept with the same bits, so a
/// word with its top bit set reads negative (0xFFFF is -1).
struct Version final {
    std::int16_t wMajorVersionHi; ///< The first part.
    std::int16_t wMajorVersionLo; ///< The second part.
    std::int16_t wMinorVersionHi; ///< The third part.
    std::int16_t wMinorVersionLo; ///< The fourth part.

    /// All four parts 0.
    static const Version Empty;

    /// @brief The dotted form, in plain decimal digits whatever the locale.
    /// @return "1.2.0.7" for the parts 1, 2, 0, 7; it ends before the first absent part ("1.2" for
    ///         1, 2, -1, 7), and is "" when the first part is absent. Empty gives "0.0.0.0".
    [[nodiscard]] VOLARINHELPER_API std::string ToString() const;

    /// @brief Equal when all four parts are.
    friend bool operator==(const Version&, const Version&) = default;
};

inline const Version Version::Empty{0, 0, 0, 0};

/// @brief The versions Device::get_VersionInformation() reports.
struct VersionInfo final {
    Version APIVersion;      ///< The scanner library's.
    Version HardwareVersion; ///< The scanner hardware's.
    Version FirmwareVersion; ///< The scanner firmware's.

    /// All three Version::Empty.
    static const VersionInfo Empty;

    /// @brief Equal when all three versions are.
    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

inline const VersionInfo VersionInfo::Empty{Version::Empty, Version::Empty, Version::Empty};

/// @brief The device information Device::get_Information() reports.
struct DeviceInfo final {
    std::uint8_t DeviceCompatibility; ///< The scanner's compatibility byte, as it reports it.
    Size imageSize;                   ///< The image size in the device information, each dimension 0 to 65535.

    /// Compatibility 0 and a size of 0 x 0.
    static const DeviceInfo Empty;

    /// @brief Equal when both fields are.
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

inline const DeviceInfo DeviceInfo::Empty{0, Size{}};

} // namespace VolarinHelper
