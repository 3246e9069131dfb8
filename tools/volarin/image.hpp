// Grey images as PNG or PGM files.
#pragma once

#include <VolarinHelper/Types.hpp>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace volarin {

enum class ImageFormat { png, pgm };

// The format named by `format` ("png", "pgm") or, when it is empty, by the file's extension in
// any case; anything else is bad usage naming what was given. Standard output ("-") has no
// extension, so it needs the name.
[[nodiscard]] ImageFormat image_format_for(const std::filesystem::path& path, std::string_view format = {});

// The file's bytes for `pixels`, one 8-bit grey value each, row by row. Pixels that do not
// make up exactly `size` are the scanner's inconsistency (exit 3), never a garbled picture.
[[nodiscard]] std::vector<std::uint8_t> encode_image(ImageFormat format, VolarinHelper::Size size,
                                                     std::span<const std::uint8_t> pixels);

} // namespace volarin
