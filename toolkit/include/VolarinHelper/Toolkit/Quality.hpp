// How good a fingerprint image is, and what the person at the scanner should do about it.
#pragma once

#include <VolarinHelper/Flags.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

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
    /// Ridges too close together or too far apart for the stated resolution: check the image's
    /// resolution (the image's ResolutionPpi).
    RidgeSpacing = 1 << 7,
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

/// A score at or above this is a capture worth keeping. The score estimates NFIQ 2's unified
/// score, where good plain prints of an optical scanner reach 55 to 70.
inline constexpr std::int32_t AcceptQuality = 50;

/// @brief How good a fingerprint image is, as AssessQuality() judges it.
struct Quality {
    /// 0 to 100, an estimate of NFIQ 2's unified score; at most 10 with NoFinger.
    std::int32_t Score = 0;
    QualityFeedback Feedback = QualityFeedback::None; ///< What to correct; None only at #AcceptQuality or more.
    double ContactArea = 0;                           ///< The share of the image on the finger, 0 to 1.
    double ContactAreaMm2 = 0;       ///< The finger's area in square millimetres, at the image's resolution.
    std::int32_t MinutiaeCount = 0;  ///< The minutiae found: those of ExtractMinutiae, or of the template given.
    double RidgeReliability = 0;     ///< The mean reliability of the finger's ridges, 0 to 1.
    double Contrast = 0;             ///< The ridge/valley grey-level spread on the finger, 0 to 1.
    double OrientationCertainty = 0; ///< The mean coherence of the gradient structure tensor, 0 to 1.
    double RidgeClarity = 0;         ///< The share of the grey-level energy the ridge filter keeps, 0 to 1.
    double RidgeFrequency = 0;       ///< The median ridges per image pixel on the finger.
    /// One score 0 to 100 per block of BlockSize × BlockSize pixels, row by row: the reliability
    /// of its ridges; 0 outside the finger.
    std::vector<std::uint8_t> BlockScores;
    std::int32_t BlockSize = 0;    ///< A block's side in pixels.
    std::int32_t BlockColumns = 0; ///< Blocks in a row.
    std::int32_t BlockRows = 0;    ///< Rows of blocks.
};

/// @brief Judges an image as NFIQ 2 would, from the ridge analysis and the minutiae of
///        ExtractMinutiae().
///
/// The image is analysed at its own resolution (its ResolutionPpi): the same finger at 250 and
/// at 500 ppi scores alike, and the contact area counts in square millimetres, not as a share of
/// the frame, so that cutting a print down or blanking part of it does not raise its score. Only what fingers give
/// scores above 10: minutiae spread over the contact area and ridges whose direction curves; gratings, rings, noise,
/// text and blank pictures are NoFinger. Ridges spaced implausibly for the resolution are RidgeSpacing, as is a
/// resolution outside #LeastMinutiaeResolutionPpi to #GreatestMinutiaeResolutionPpi.
/// @param image Any size, an empty one included (NoFinger, score 0), whose pixels fill it exactly.
/// @return Its quality.
/// @throws ArgumentException the pixels do not fill the image's size (parameter name "image").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Quality AssessQuality(const Image& image);

/// @brief Judges an image whose minutiae are already extracted, counting those of the template.
///
/// The ridges are analysed again, the minutiae are not looked for again; AutoCapture() extracts
/// once for both and hands the minutiae back with its result.
/// @param image As for the overload without a template.
/// @param minutiae ExtractMinutiae() of `image`.
/// @return Its quality, as the overload without a template gives it.
/// @throws ArgumentException the pixels do not fill the image's size, or the template's width,
///         height or resolution are not the image's (parameter name "image" or "minutiae").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Quality AssessQuality(const Image& image, const Template& minutiae);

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
