// A picture from the scanner with its geometry, and the captures that make one.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Types.hpp>

#include <cstdint>

namespace VolarinHelper::Toolkit {

// The scanner's nominal resolution, used wherever none is known.
inline constexpr std::int32_t NominalResolutionPpi = 500;

// An 8-bit grey picture: Pixels holds Width x Height bytes, row by row, top row first, 0 black.
struct Image {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t ResolutionPpi = NominalResolutionPpi;
    ByteArray Pixels;

    friend bool operator==(const Image&, const Image&) = default;
};

// Pairs captured bytes with the size the scanner reports. Throws InvalidOperationException, naming
// both numbers, when the byte count is not width x height.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image MakeImage(Size size, ByteArray pixels);

// Device::get_ImageSize, then the capture: GetImage(dose), GetDarkImage or GetFrame. Throws what
// those throw, and InvalidOperationException when the bytes do not fill width x height.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image CaptureImage(Device& device, std::int32_t dose);
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image CaptureDarkImage(Device& device);
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image CaptureFrame(Device& device);

} // namespace VolarinHelper::Toolkit
