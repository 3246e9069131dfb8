// Pictures for people: an image with its minutiae marked.
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Types.hpp>

#include <span>

namespace VolarinHelper::Toolkit {

/// @brief The image in colour with its minutiae marked, as a person checks an extractor.
///
/// The image is lightened so that the marks stand out. Each minutia gets a circle round its place
/// and a line from the circle along its direction: endings red, bifurcations blue, others
/// yellow. Circles and lines grow with the resolution (a radius of 4 pixels at 500 ppi); what
/// falls outside the image is cut off.
/// @param image A positive size whose pixels fill it exactly, and a positive resolution.
/// @param minutiae The minutiae, on the image's pixels.
/// @return An 8-bit RGB PNG file with the image's resolution in its pHYs chunk.
/// @throws ArgumentOutOfRangeException, ArgumentException the image cannot be written (parameter
///         name "image").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray DrawMinutiae(const Image& image, std::span<const Minutia> minutiae);

} // namespace VolarinHelper::Toolkit
