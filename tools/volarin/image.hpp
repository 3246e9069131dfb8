// Image files as the tool writes them: PNG, PGM or an ISO/IEC 19794-4 finger image record.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volarin {

enum class ImageFormat { png, pgm, iso };

// The format named by `format` ("png", "pgm", "iso") or, when it is empty, by the file's
// extension in any case; anything else is bad usage naming what was given. Standard output
// ("-") has no extension, so it needs the name.
[[nodiscard]] ImageFormat image_format_for(std::string_view name, std::string_view format = {});

// Runs a capture of the toolkit's. Bytes that do not make up the reported width x height, and an
// empty picture, are the scanner's inconsistency (exit 3), never a garbled or empty file.
[[nodiscard]] VolarinHelper::Toolkit::Image
checked_image(const std::function<VolarinHelper::Toolkit::Image()>& capture);

// The file's bytes; an ISO record carries `score` in its quality field, or the image's own
// when none is given.
[[nodiscard]] std::vector<std::uint8_t> encode_image(ImageFormat format, const VolarinHelper::Toolkit::Image& image,
                                                     std::optional<std::int32_t> score = std::nullopt);

// The largest image (or template) file read. A picture of the decoder's largest size takes at
// most 6 bytes a pixel in the least compact format it reads (plain PGM of 16-bit samples,
// "65535 "), 96 MiB; anything much larger is no image the decoder would read.
inline constexpr std::size_t max_image_file_bytes = std::size_t{128} << 20;

// The bytes of an image or template file; one that cannot be read, or is larger, is bad input.
[[nodiscard]] std::vector<std::uint8_t> read_image_file(const std::string& file);

// The picture in `bytes`, the file `file` (PNG, PGM or ISO/IEC 19794-4 record), at the resolution
// that resolution_for() gives it with --ppi `ppi`; bytes that do not decode are bad input.
[[nodiscard]] VolarinHelper::Toolkit::Image decode_image_file(const std::string& file,
                                                              std::span<const std::uint8_t> bytes,
                                                              std::optional<std::int32_t> ppi, std::ostream& err);

// read_image_file(), then decode_image_file().
[[nodiscard]] inline VolarinHelper::Toolkit::Image read_image(const std::string& file, std::optional<std::int32_t> ppi,
                                                              std::ostream& err)
{
    return decode_image_file(file, read_image_file(file), ppi, err);
}

} // namespace volarin
