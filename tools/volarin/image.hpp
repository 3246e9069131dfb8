// Image files as the tool writes and reads them: PNG, PGM, WSQ or an ISO/IEC 19794-4 finger image
// record.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace volarin {

enum class ImageFormat { png, pgm, wsq, iso };

// The format named by `format` ("png", "pgm", "wsq", "iso") or, when it is empty, by the file's
// extension in any case; anything else is bad usage naming what was given. Standard output
// ("-") has no extension, so it needs the name.
[[nodiscard]] ImageFormat image_format_for(std::string_view name, std::string_view format = {});

// Runs a capture of the toolkit's. Bytes that do not make up the reported width x height, and an
// empty picture, are the scanner's inconsistency (exit 3), never a garbled or empty file.
[[nodiscard]] VolarinHelper::Toolkit::Image
checked_image(const std::function<VolarinHelper::Toolkit::Image()>& capture);

// A WSQ bit rate: bits per pixel above 0, at most 8, fractions allowed; none for empty text.
[[nodiscard]] std::optional<double> parse_bit_rate(std::string_view text);

// The file's bytes; an ISO record carries `score` in its quality field, or the image's own
// when none is given; WSQ is written at `bit_rate` (default 0.75).
[[nodiscard]] std::vector<std::uint8_t> encode_image(ImageFormat format, const VolarinHelper::Toolkit::Image& image,
                                                     std::optional<std::int32_t> score = std::nullopt,
                                                     std::optional<double> bit_rate = std::nullopt);

// The bytes of an image or record file, refused past what any picture the decoder reads could take.
[[nodiscard]] std::vector<std::uint8_t> read_image_file(const std::string& file);

// The picture in `file` (any format DecodeImage reads) at the resolution that
// resolution_for() gives it with --ppi `ppi`; a file that cannot be read or decoded is bad input.
[[nodiscard]] VolarinHelper::Toolkit::Image read_image(const std::string& file, std::optional<std::int32_t> ppi,
                                                       std::ostream& err);

} // namespace volarin
