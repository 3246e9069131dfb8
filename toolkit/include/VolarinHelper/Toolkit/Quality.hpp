// How good a fingerprint image is, and what the person at the scanner should do about it.
#pragma once

#include <VolarinHelper/Flags.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace VolarinHelper::Toolkit {

/// @brief What is wrong with a capture; flags combine with `|`.
enum class QualityFeedback : std::uint32_t {
    None = 0,             ///< Nothing to correct.
    NoFinger = 1 << 0,    ///< No finger on the image.
    OffCentre = 1 << 1,   ///< Partial contact: the print leaves the sensor.
    PressHarder = 1 << 2, ///< Light or small contact.
    TooDark = 1 << 3,     ///< The image is too dark.
    TooLight = 1 << 4,    ///< The image is too light.
    Smudged = 1 << 5,     ///< Wet or moving: ridges merged.
    Dry = 1 << 6,         ///< Ridges broken.
};

} // namespace VolarinHelper::Toolkit

namespace VolarinHelper {

/// @brief QualityFeedback's members combine as flags.
template <>
inline constexpr bool IsFlags<Toolkit::QualityFeedback> = true;

} // namespace VolarinHelper

namespace VolarinHelper::Toolkit {

// Found by argument-dependent lookup from any namespace, as the enumeration lives in this one.
using VolarinHelper::operator|;
using VolarinHelper::operator&;
using VolarinHelper::operator|=;
using VolarinHelper::operator&=;

/// @brief Whether every flag of `flags` is set in `feedback`.
/// @param feedback The feedback to look at.
/// @param flags The flags to look for.
/// @return true when all of them are set.
[[nodiscard]] constexpr bool HasFeedback(QualityFeedback feedback, QualityFeedback flags) noexcept
{
    return (feedback & flags) == flags;
}

/// @brief The feedback in words for a person.
/// @param feedback Any combination of flags.
/// @return The flags' words joined by ", " ("press harder, too light"); "good" for None.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API std::string DescribeFeedback(QualityFeedback feedback);

/// A score at or above this is a capture worth keeping.
inline constexpr std::int32_t AcceptQuality = 50;

/// @brief How good a fingerprint image is, as AssessQuality() judges it.
struct Quality {
    std::int32_t Score = 0;                           ///< 0 to 100.
    QualityFeedback Feedback = QualityFeedback::None; ///< What to correct.
    double ContactArea = 0;                           ///< The share of blocks with a finger, 0 to 1.
    double Contrast = 0;             ///< The ridge/valley grey-level spread in the contact area, 0 to 1.
    double OrientationCertainty = 0; ///< The mean coherence of the gradient structure tensor, 0 to 1.
    double RidgeClarity = 0;         ///< The ridge/valley separation along the ridge normal, 0 to 1.
    double RidgeFrequency = 0;       ///< The dominant ridges per pixel in the contact area.
    /// One score 0 to 100 per block of BlockSize × BlockSize pixels, row by row; 0 outside the finger.
    std::vector<std::uint8_t> BlockScores;
    std::int32_t BlockSize = 0;    ///< A block's side in pixels.
    std::int32_t BlockColumns = 0; ///< Blocks in a row.
    std::int32_t BlockRows = 0;    ///< Rows of blocks.
};

/// @brief Judges an image.
/// @param image Any size, an empty one included (NoFinger, score 0), whose pixels fill it exactly.
/// @return Its quality.
/// @throws ArgumentException the pixels do not fill the image's size (parameter name "image").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Quality AssessQuality(const Image& image);

/// @brief The block scores as a picture: each block's pixels are its score scaled to 0 to 255, so
///        that bright is good.
/// @param quality An assessment.
/// @param width The picture's width, 0 or more: that of the assessed image.
/// @param height The picture's height, 0 or more.
/// @return The picture.
/// @throws ArgumentOutOfRangeException `width` or `height` is negative (its name as parameter name).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image QualityMap(const Quality& quality, std::int32_t width,
                                                         std::int32_t height);

} // namespace VolarinHelper::Toolkit
