#include <VolarinHelper/Toolkit/Quality.hpp>

#include "checks.hpp"
#include "minutiae/analysis.hpp"
#include "quality_assessment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace VolarinHelper::Toolkit {

namespace {

// The side of a block of Quality::BlockScores, in image pixels.
constexpr int block_size = 16;
constexpr double millimetres_per_inch = 25.4;
// Plausible ridge periods at the analysis resolution: fingers' ridges lie 0.3 to 0.7 mm apart.
constexpr double closest_ridge_period = 5.5;
constexpr double widest_ridge_period = 14.5;
// A plain print of a fingertip pressed flat covers more than this.
constexpr double least_full_contact_mm2 = 110.0;
// Under this ridge/valley contrast the score falls with it.
constexpr double faint_contrast = 0.14;
// What a picture scores at most when it shows no finger, or ridges spaced like none.
constexpr double most_without_finger = 10.0;

// What the score and the feedback are made of, from the analysis at 500 ppi.
struct Measures {
    double area_mm2 = 0;
    double contact_share = 0;
    double reliability = 0;
    double coherence = 0;
    double clarity = 0;
    double period = 0;             // median, in analysis pixels
    double period_spread = 0;      // the deviation of the blocks' periods, in analysis pixels
    double orientation_spread = 0; // 0 for parallel ridges, towards 1 as their direction turns
    double orientation_flow = 0;   // the mean turn between neighbouring blocks, in radians
    double ridge_level = 0;        // mean grey of the ridges
    double valley_level = 0;       // mean grey of the valleys
    double centre_x = 0;           // the finger's centre, in shares of the picture from its centre
    double centre_y = 0;
    double minutiae_density = 0; // per square millimetre
};

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double deviation(const std::vector<double>& values)
{
    if (values.empty()) {
        return 0;
    }
    double sum = 0;
    double squares = 0;
    for (const double value : values) {
        sum += value;
        squares += value * value;
    }
    const auto count = static_cast<double>(values.size());
    return std::sqrt(std::max(0.0, squares / count - (sum / count) * (sum / count)));
}

Measures measure(const detail::RidgeAnalysis& analysis, const detail::Plane<float>& grey, std::size_t minutiae)
{
    Measures measures;
    double sum_x = 0;
    double sum_y = 0;
    double cos2 = 0;
    double sin2 = 0;
    double weights = 0;
    std::vector<double> periods;
    std::size_t foreground = 0;
    double turns = 0;
    double neighbours = 0;
    const auto turn_to = [&](const detail::RidgeBlock& block, int column, int row) {
        if (column < analysis.columns && row < analysis.rows && analysis.block(column, row).foreground) {
            const double turn = std::abs(block.orientation - analysis.block(column, row).orientation);
            turns += std::min(turn, std::numbers::pi - turn);
            neighbours += 1;
        }
    };
    for (int row = 0; row < analysis.rows; ++row) {
        for (int column = 0; column < analysis.columns; ++column) {
            const detail::RidgeBlock& block = analysis.block(column, row);
            if (!block.foreground) {
                continue;
            }
            ++foreground;
            sum_x += column + 0.5;
            sum_y += row + 0.5;
            measures.reliability += block.reliability;
            measures.coherence += block.coherence;
            measures.clarity += block.clarity;
            cos2 += block.coherence * std::cos(2.0 * block.orientation);
            sin2 += block.coherence * std::sin(2.0 * block.orientation);
            weights += block.coherence;
            if (block.frequency > 0) {
                periods.push_back(1.0 / block.frequency);
            }
            turn_to(block, column + 1, row);
            turn_to(block, column, row + 1);
        }
    }
    if (foreground == 0) {
        return measures;
    }
    const auto count = static_cast<double>(foreground);
    const double block_mm = detail::analysis_block * millimetres_per_inch / detail::analysis_ppi;
    measures.area_mm2 = count * block_mm * block_mm;
    measures.contact_share = std::min(1.0, count * detail::analysis_block * detail::analysis_block /
                                               (static_cast<double>(analysis.width) * analysis.height));
    measures.reliability /= count;
    measures.coherence /= count;
    measures.clarity /= count;
    measures.period = median(periods);
    measures.period_spread = deviation(periods);
    measures.orientation_spread = weights > 0 ? 1.0 - std::hypot(cos2, sin2) / weights : 0.0;
    measures.orientation_flow = neighbours > 0 ? turns / neighbours : 0.0;
    measures.centre_x = sum_x / count / analysis.columns - 0.5;
    measures.centre_y = sum_y / count / analysis.rows - 0.5;
    measures.minutiae_density = static_cast<double>(minutiae) / measures.area_mm2;

    // Ridges and valleys as a wave's troughs and crests: the mean less and plus sqrt 2 deviations.
    double sum = 0;
    double squares = 0;
    double pixels = 0;
    for (int y = 0; y < analysis.height; ++y) {
        for (int x = 0; x < analysis.width; ++x) {
            if (analysis.block_at(x, y).foreground) {
                const double value = grey.at(x, y);
                sum += value;
                squares += value * value;
                pixels += 1;
            }
        }
    }
    const double mean = sum / pixels;
    const double swing = std::numbers::sqrt2 * std::sqrt(std::max(0.0, squares / pixels - mean * mean));
    measures.ridge_level = mean - swing;
    measures.valley_level = mean + swing;
    return measures;
}

// Ridges whose direction turns smoothly and whose spacing varies a little, as fingers' do:
// gratings and barcodes run straight, noise and checkerboards turn at random, and the edges of a
// photo or of text have no spacing at all.
bool shows_curving_ridges(const Measures& measures)
{
    return measures.area_mm2 >= 4.0 && measures.coherence >= 0.2 && measures.period > 0 &&
           measures.period_spread >= 0.15 && measures.orientation_spread >= 0.03 && measures.orientation_flow <= 0.21;
}

// Minutiae spread over the ridges, neither missing (rings, blank) nor everywhere (noise).
bool shows_minutiae(const Measures& measures, std::size_t minutiae)
{
    return minutiae >= 3 && measures.minutiae_density <= 0.6;
}

// NFIQ 2's unified score, estimated from the measures; the weights are fitted by
// scripts/fingerprint-quality on the tuning half of its pictures.
double estimate_score(const Quality& quality)
{
    const double terms[] = {1.0,
                            std::sqrt(std::min(quality.ContactAreaMm2, 200.0)),
                            std::sqrt(std::min(static_cast<double>(quality.MinutiaeCount), 80.0)),
                            quality.RidgeReliability,
                            quality.OrientationCertainty,
                            quality.RidgeClarity,
                            std::min(quality.Contrast, 0.5)};
    static constexpr double weights[] = {-27.825, 3.509, 0.403, 248.128, -126.690, -107.606, 6.100};
    double score = 0;
    for (std::size_t i = 0; i < std::size(weights); ++i) {
        score += weights[i] * terms[i];
    }
    // Ridges and valleys a few grey levels apart: the sensor hardly saw the finger, and NFIQ 2
    // finds no finger there at all.
    score *= std::min(1.0, quality.Contrast / faint_contrast);
    return std::clamp(score, 0.0, 100.0);
}

QualityFeedback feedback_of(const Quality& quality, const Measures& measures)
{
    QualityFeedback feedback = QualityFeedback::None;
    if (std::hypot(measures.centre_x, measures.centre_y) > 0.16) {
        feedback |= QualityFeedback::OffCentre;
    } else if (quality.ContactAreaMm2 < least_full_contact_mm2) {
        feedback |= QualityFeedback::PressHarder;
    }
    const bool dry = measures.coherence < 0.6; // broken ridges lose their direction too
    if (dry) {
        feedback |= QualityFeedback::Dry;
    }
    if (measures.valley_level < 150.0) {
        feedback |= QualityFeedback::TooDark;
    } else {
        if (measures.ridge_level > 150.0 && !dry) {
            // Broken ridges look light too; more exposure would not mend them.
            feedback |= QualityFeedback::TooLight;
        }
        if (!dry && measures.clarity < 0.68) {
            // Ridges that keep their direction but merge into their valleys; in a dark picture
            // the exposure does that.
            feedback |= QualityFeedback::Smudged;
        }
    }
    if (feedback == QualityFeedback::None && quality.Score < AcceptQuality) {
        // Something to do for every rejected capture: the ridges are what is left to blame.
        feedback = dry ? QualityFeedback::Dry : QualityFeedback::Smudged;
    }
    return feedback;
}

// Each block of the image's pixels: the reliability of the analysis block at its centre.
void fill_block_scores(Quality& quality, const detail::RidgeAnalysis& analysis)
{
    for (std::int32_t row = 0; row < quality.BlockRows; ++row) {
        for (std::int32_t column = 0; column < quality.BlockColumns; ++column) {
            const double x = (column + 0.5) * block_size * analysis.scale;
            const double y = (row + 0.5) * block_size * analysis.scale;
            const detail::RidgeBlock& block = analysis.block_at(static_cast<int>(x), static_cast<int>(y));
            if (block.foreground) {
                quality.BlockScores[static_cast<std::size_t>(row) * static_cast<std::size_t>(quality.BlockColumns) +
                                    static_cast<std::size_t>(column)] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(100.0 * block.reliability, 1.0, 100.0)));
            }
        }
    }
}

Quality empty_quality(const Image& image, QualityFeedback feedback)
{
    Quality quality;
    quality.BlockSize = block_size;
    quality.BlockColumns = image.Width / block_size;
    quality.BlockRows = image.Height / block_size;
    quality.BlockScores.assign(
        static_cast<std::size_t>(quality.BlockColumns) * static_cast<std::size_t>(quality.BlockRows), 0);
    quality.Feedback = feedback;
    return quality;
}

bool resolution_analysable(const Image& image)
{
    return image.ResolutionPpi >= LeastMinutiaeResolutionPpi && image.ResolutionPpi <= GreatestMinutiaeResolutionPpi;
}

} // namespace

namespace detail {

Quality assess_quality(const Image& image, const RidgeAnalysis& analysis, const Template& minutiae)
{
    Quality quality = empty_quality(image, QualityFeedback::NoFinger);
    if (analysis.foreground_blocks() == 0) {
        return quality;
    }
    const Measures measures = measure(analysis, analysis_grey(image, analysis), minutiae.Minutiae.size());
    quality.ContactArea = measures.contact_share;
    quality.ContactAreaMm2 = measures.area_mm2;
    quality.MinutiaeCount = static_cast<std::int32_t>(minutiae.Minutiae.size());
    quality.RidgeReliability = measures.reliability;
    quality.OrientationCertainty = measures.coherence;
    quality.RidgeClarity = measures.clarity;
    quality.Contrast = std::clamp((measures.valley_level - measures.ridge_level) / 255.0, 0.0, 1.0);
    quality.RidgeFrequency = measures.period > 0 ? analysis.scale / measures.period : 0.0;
    fill_block_scores(quality, analysis);
    const double score = estimate_score(quality);
    const auto refuse = [&](QualityFeedback feedback) {
        quality.Score = static_cast<std::int32_t>(std::lround(std::min(score, most_without_finger)));
        quality.Feedback = feedback;
        std::fill(quality.BlockScores.begin(), quality.BlockScores.end(), std::uint8_t{0});
        return quality;
    };
    if (!shows_curving_ridges(measures)) {
        return refuse(QualityFeedback::NoFinger);
    }
    if (measures.period < closest_ridge_period || measures.period > widest_ridge_period) {
        return refuse(QualityFeedback::RidgeSpacing);
    }
    if (!shows_minutiae(measures, minutiae.Minutiae.size())) {
        return refuse(QualityFeedback::NoFinger);
    }
    quality.Score = static_cast<std::int32_t>(std::lround(score));
    quality.Feedback = feedback_of(quality, measures);
    return quality;
}

} // namespace detail

std::string DescribeFeedback(QualityFeedback feedback)
{
    static constexpr std::array<std::pair<QualityFeedback, const char*>, 8> words{{
        {QualityFeedback::NoFinger, "no finger"},
        {QualityFeedback::RidgeSpacing, "ridge spacing: check the image's resolution"},
        {QualityFeedback::OffCentre, "off centre"},
        {QualityFeedback::PressHarder, "press harder"},
        {QualityFeedback::TooDark, "too dark"},
        {QualityFeedback::TooLight, "too light"},
        {QualityFeedback::Smudged, "smudged"},
        {QualityFeedback::Dry, "dry"},
    }};
    std::string text;
    for (const auto& [flag, word] : words) {
        if (HasFeedback(feedback, flag)) {
            text += text.empty() ? "" : ", ";
            text += word;
        }
    }
    return text.empty() ? "good" : text;
}

Quality AssessQuality(const Image& image)
{
    detail::check_pixels(image);
    if (!resolution_analysable(image)) {
        return empty_quality(image, QualityFeedback::RidgeSpacing);
    }
    const detail::Extraction extraction = detail::extract(image);
    return detail::assess_quality(image, extraction.analysis, extraction.minutiae);
}

Quality AssessQuality(const Image& image, const Template& minutiae)
{
    detail::check_pixels(image);
    if (minutiae.Width != image.Width || minutiae.Height != image.Height ||
        minutiae.ResolutionPpi != image.ResolutionPpi) {
        throw ArgumentException("The template is of another image's size or resolution.", "minutiae");
    }
    if (!resolution_analysable(image)) {
        return empty_quality(image, QualityFeedback::RidgeSpacing);
    }
    return detail::assess_quality(image, detail::analyse_ridges(image), minutiae);
}

Image QualityMap(const Quality& quality, std::int32_t width, std::int32_t height)
{
    if (width < 0) {
        throw ArgumentOutOfRangeException("width");
    }
    if (height < 0) {
        throw ArgumentOutOfRangeException("height");
    }
    const auto row_length = static_cast<std::size_t>(width);
    Image map{width, height, NominalResolutionPpi, ByteArray(row_length * static_cast<std::size_t>(height), 0)};
    if (quality.BlockSize <= 0 || quality.BlockColumns <= 0 ||
        quality.BlockScores.size() <
            static_cast<std::size_t>(quality.BlockColumns) * static_cast<std::size_t>(std::max(0, quality.BlockRows))) {
        return map;
    }
    const auto covered = static_cast<std::size_t>(
        std::min<std::int64_t>(width, static_cast<std::int64_t>(quality.BlockColumns) * quality.BlockSize));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t row = y / quality.BlockSize;
        if (row >= quality.BlockRows) {
            break;
        }
        auto* const out = map.Pixels.data() + static_cast<std::size_t>(y) * row_length;
        if (y % quality.BlockSize != 0) {
            // Every row of a block row is the same.
            std::copy_n(out - row_length, covered, out);
            continue;
        }
        const auto* const scores =
            quality.BlockScores.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(quality.BlockColumns);
        for (std::size_t x = 0; x < covered; ++x) {
            out[x] =
                static_cast<std::uint8_t>((scores[x / static_cast<std::size_t>(quality.BlockSize)] * 255 + 50) / 100);
        }
    }
    return map;
}

} // namespace VolarinHelper::Toolkit
