// How good a fingerprint image is, and what the person at the scanner should do about it.
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace VolarinHelper::Toolkit {

// What is wrong with a capture; flags combine with |. None: nothing to correct.
enum class QualityFeedback : std::uint32_t {
    None = 0,
    NoFinger = 1 << 0,
    OffCentre = 1 << 1,   // partial contact: the print leaves the sensor
    PressHarder = 1 << 2, // light or small contact
    TooDark = 1 << 3,
    TooLight = 1 << 4,
    Smudged = 1 << 5, // wet or moving: ridges merged
    Dry = 1 << 6,     // ridges broken
};

[[nodiscard]] constexpr QualityFeedback operator|(QualityFeedback left, QualityFeedback right) noexcept
{
    return static_cast<QualityFeedback>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

[[nodiscard]] constexpr QualityFeedback operator&(QualityFeedback left, QualityFeedback right) noexcept
{
    return static_cast<QualityFeedback>(static_cast<std::uint32_t>(left) & static_cast<std::uint32_t>(right));
}

constexpr QualityFeedback& operator|=(QualityFeedback& left, QualityFeedback right) noexcept
{
    return left = left | right;
}

// True when every flag of `flags` is set in `feedback`.
[[nodiscard]] constexpr bool HasFeedback(QualityFeedback feedback, QualityFeedback flags) noexcept
{
    return (feedback & flags) == flags;
}

// The feedback in words for a person, flags joined by ", " ("press harder, too light"); "good" for None.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API std::string DescribeFeedback(QualityFeedback feedback);

// A score at or above this is a capture worth keeping.
inline constexpr std::int32_t AcceptQuality = 50;

struct Quality {
    std::int32_t Score = 0; // 0..100
    QualityFeedback Feedback = QualityFeedback::None;
    double ContactArea = 0;          // share of blocks with a finger, 0..1
    double Contrast = 0;             // ridge/valley grey-level spread in the contact area, 0..1
    double OrientationCertainty = 0; // mean coherence of the gradient structure tensor, 0..1
    double RidgeClarity = 0;         // ridge/valley separation along the ridge normal, 0..1
    double RidgeFrequency = 0;       // dominant ridges per pixel in the contact area
    // One score 0..100 per block of BlockSize x BlockSize pixels, row by row; 0 outside the finger.
    std::vector<std::uint8_t> BlockScores;
    std::int32_t BlockSize = 0;
    std::int32_t BlockColumns = 0;
    std::int32_t BlockRows = 0;
};

// Judges an image; any size, an empty one included (NoFinger, score 0).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Quality AssessQuality(const Image& image);

// The block scores as a picture of the image's size: each block's pixels are its score scaled to
// 0..255, so that bright is good.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image QualityMap(const Quality& quality, std::int32_t width,
                                                         std::int32_t height);

} // namespace VolarinHelper::Toolkit
