// Ridge endings and bifurcations found in a fingerprint image, and the templates that hold them.
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <vector>

namespace VolarinHelper::Toolkit {

/// @brief What kind of ridge detail a minutia is.
enum class MinutiaType : std::uint8_t {
    Other = 0,       ///< Neither (a record may say so).
    Ending = 1,      ///< A ridge ends.
    Bifurcation = 2, ///< A ridge forks.
};

/// @brief One minutia, placed and directed as ISO/IEC 19794-2:2005 has it.
///
/// Coordinates are pixels of the image, origin at the top left, x to the right and y down. The
/// angle is counter-clockwise from the x axis as a person sees the image (so with y pointing up).
/// Both kinds sit where a skeleton forks and point along the gap between the fork's two branches:
/// a ridge ending at the fork of the valley skeleton around the ridge's end, pointing back along
/// the ridge; a bifurcation at the fork of the ridge skeleton, pointing along the valley between
/// the two branches.
struct Minutia {
    std::int32_t X = 0;                     ///< Column, 0 to width - 1.
    std::int32_t Y = 0;                     ///< Row, 0 to height - 1.
    double Angle = 0;                       ///< Degrees, 0 (inclusive) to 360 (exclusive).
    MinutiaType Type = MinutiaType::Ending; ///< Ending or bifurcation.
    std::int32_t Quality = 0;               ///< How sure the extractor is, 0 (not reported) to 100.

    /// @brief Equal when every field is.
    friend bool operator==(const Minutia&, const Minutia&) = default;
};

/// @brief One finger view's minutiae with the geometry of the image they came from.
struct Template {
    std::int32_t Width = 0;                                    ///< The image's width in pixels.
    std::int32_t Height = 0;                                   ///< The image's height in pixels.
    std::int32_t ResolutionPpi = NominalResolutionPpi;         ///< Pixels per inch.
    FingerPosition Position = FingerPosition::Unknown;         ///< The finger, where known.
    ImpressionType Impression = ImpressionType::LiveScanPlain; ///< How the print was taken.
    std::int32_t Quality = 0;      ///< The view's quality, 0 to 100 (a record's finger quality).
    std::vector<Minutia> Minutiae; ///< In no particular order.

    /// @brief Equal when every field and every minutia, in order, are.
    friend bool operator==(const Template&, const Template&) = default;
};

/// The lowest resolution ExtractMinutiae() takes: coarser pictures do not resolve the ridges.
inline constexpr std::int32_t LeastMinutiaeResolutionPpi = 250;
/// The highest resolution ExtractMinutiae() takes.
inline constexpr std::int32_t GreatestMinutiaeResolutionPpi = 2000;

/// @brief Finds the ridge endings and bifurcations of a fingerprint image.
///
/// The ridges are analysed at 500 ppi: an image of another resolution is resampled to it first
/// and the minutiae placed back on the image's own pixels, so that the result does not depend on
/// the resolution beyond what the pixels show. On the way the image is split into the finger and
/// the empty glass, the ridges' orientation and frequency are measured block by block, the
/// ridges are filtered along their own orientation and frequency, binarised and thinned, and the
/// skeleton's endings and forks are found; those near the finger's edge or the picture's border
/// (within about a ridge period), in blocks whose ridges cannot be trusted, and those that mark
/// spurs, short ridges, bridges, broken ridges or clusters are left out.
///
/// Placement and direction are those of Minutia (ISO/IEC 19794-2:2005). An image with no finger
/// on it, an empty one included, gives a template without minutiae.
/// @param image Any size, whose pixels fill it exactly, at #LeastMinutiaeResolutionPpi to
///        #GreatestMinutiaeResolutionPpi.
/// @return The template: the image's width, height and resolution; Position and Impression left
///         at their defaults (unknown finger, plain live scan) for the caller to set; Quality
///         the mean reliability of the finger's ridges, 0 to 100 (0 with no finger), which is
///         the extractor's own view and not AssessQuality()'s score; each minutia's Quality the
///         reliability of the ridges round it, 1 to 100, lower near the finger's edge.
/// @throws ArgumentException the pixels do not fill the image's size (parameter name "image").
/// @throws ArgumentOutOfRangeException the resolution lies outside the range above (parameter
///         name "image").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Template ExtractMinutiae(const Image& image);

} // namespace VolarinHelper::Toolkit
