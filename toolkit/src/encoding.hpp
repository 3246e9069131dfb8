// What the file encoders share.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Types.hpp>

#include <cstdint>
#include <span>

namespace VolarinHelper::Toolkit::detail {

// A PNG file of 8-bit samples, `channels` a pixel (1 grey, 3 RGB), row by row, with the
// resolution in a pHYs chunk.
[[nodiscard]] ByteArray encode_png(std::int32_t width, std::int32_t height, std::int32_t resolution_ppi, int channels,
                                   std::span<const std::uint8_t> samples);

} // namespace VolarinHelper::Toolkit::detail
