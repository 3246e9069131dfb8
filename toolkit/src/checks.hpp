// The checks the toolkit makes of a picture before it reads its pixels, encodes it or decodes a file's.
#pragma once

#include <VolarinHelper/Toolkit/Formats.hpp>

#include <cstdint>

namespace VolarinHelper::Toolkit::detail {

// Throws ArgumentException (parameter name "image") unless the pixels fill width x height exactly.
void check_pixels(const Image& image);

// Throws ArgumentOutOfRangeException or ArgumentException (parameter name "image") unless the
// image has a positive size of at most max_side a side that its pixels fill exactly, and a
// positive resolution.
void check_encodable(const Image& image, std::int32_t max_side);

// Throws InvalidDataException, naming `what`, the size and the limits, where the size a file
// declares is larger than the options allow; checked before anything of that size is allocated.
void check_decodable(const char* what, std::uint64_t width, std::uint64_t height, const DecodeOptions& options);

} // namespace VolarinHelper::Toolkit::detail
