// A picture from the scanner with its geometry, and the captures that make one.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Types.hpp>

#include <cstdint>

/// @brief The capture toolkit: waiting for a finger, auto-capture, image quality and image files,
///        on top of the public Device interface.
namespace VolarinHelper::Toolkit {

/// The scanner's nominal resolution in pixels per inch, used wherever none is known.
inline constexpr std::int32_t NominalResolutionPpi = 500;

/// @brief An 8-bit grey picture with its geometry.
struct Image {
    std::int32_t Width = 0;                            ///< Pixels in a row.
    std::int32_t Height = 0;                           ///< Rows.
    std::int32_t ResolutionPpi = NominalResolutionPpi; ///< Pixels per inch.
    /// Width × Height bytes, row by row, top row first; 0 is black.
    ByteArray Pixels;

    /// @brief Equal when the geometry and every pixel are.
    friend bool operator==(const Image&, const Image&) = default;
};

/// @brief Pairs captured bytes with the size the scanner reports.
/// @param size The size from Device::get_ImageSize().
/// @param pixels The capture's bytes, taken over.
/// @return The image, at #NominalResolutionPpi.
/// @throws InvalidOperationException the byte count is not width × height (the message gives both).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image MakeImage(Size size, ByteArray pixels);

/// @brief Device::get_ImageSize(), then Device::GetImage().
/// @param device An open device.
/// @param dose 1 to 7.
/// @return The capture as an image.
/// @throws InvalidOperationException the bytes do not fill width × height; and what the two calls throw.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image CaptureImage(Device& device, std::int32_t dose);
/// @brief Device::get_ImageSize(), then Device::GetDarkImage().
/// @param device An open device.
/// @return The capture as an image.
/// @throws InvalidOperationException the bytes do not fill width × height; and what the two calls throw.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image CaptureDarkImage(Device& device);
/// @brief Device::get_ImageSize(), then Device::GetFrame().
/// @param device An open device.
/// @return The capture as an image.
/// @throws InvalidOperationException the bytes do not fill width × height; and what the two calls throw.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image CaptureFrame(Device& device);

} // namespace VolarinHelper::Toolkit
