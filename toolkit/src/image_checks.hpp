// The check every function that reads an image's pixels makes first.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>

namespace VolarinHelper::Toolkit::detail {

// Throws ArgumentException (parameter name "image") unless the pixels fill width x height exactly.
void check_pixels(const Image& image);

} // namespace VolarinHelper::Toolkit::detail
