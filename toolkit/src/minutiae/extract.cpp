#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include "checks.hpp"
#include "minutiae/analysis.hpp"
#include "minutiae/steps.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace VolarinHelper::Toolkit {

namespace detail {

namespace {

// Within this share of the analysis resolution an image is analysed as it is.
constexpr double resolution_tolerance = 0.02;

// The picture at the analysis resolution, bilinear (which at half the resolution averages each
// 2 x 2 pixels), with the border copied from the nearest edge pixel.
Plane<float> resampled(const Image& image, double scale, int width, int height)
{
    Plane<float> grey(width, height);
    const auto source = [&image](int x, int y) {
        x = std::clamp(x, 0, image.Width - 1);
        y = std::clamp(y, 0, image.Height - 1);
        return static_cast<float>(image.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) +
                                               static_cast<std::size_t>(x)]);
    };
    constexpr int border = Plane<float>::border;
    for (int y = -border; y < height + border; ++y) {
        const int row = std::clamp(y, 0, height - 1);
        for (int x = -border; x < width + border; ++x) {
            const int column = std::clamp(x, 0, width - 1);
            if (scale == 1.0) {
                grey.at(x, y) = source(column, row);
                continue;
            }
            const double from_x = (column + 0.5) / scale - 0.5;
            const double from_y = (row + 0.5) / scale - 0.5;
            const auto left = static_cast<int>(std::floor(from_x));
            const auto top = static_cast<int>(std::floor(from_y));
            const auto fx = static_cast<float>(from_x - left);
            const auto fy = static_cast<float>(from_y - top);
            const float upper = source(left, top) + (source(left + 1, top) - source(left, top)) * fx;
            const float lower = source(left, top + 1) + (source(left + 1, top + 1) - source(left, top + 1)) * fx;
            grey.at(x, y) = upper + (lower - upper) * fy;
        }
    }
    return grey;
}

void fill_grey(RidgeAnalysis& analysis, const Image& image)
{
    const double ratio = static_cast<double>(analysis_ppi) / image.ResolutionPpi;
    analysis.scale = std::abs(ratio - 1.0) <= resolution_tolerance ? 1.0 : ratio;
    analysis.width = static_cast<int>(std::lround(image.Width * analysis.scale));
    analysis.height = static_cast<int>(std::lround(image.Height * analysis.scale));
    analysis.grey = resampled(image, analysis.scale, analysis.width, analysis.height);
}

void check(const Image& image)
{
    check_pixels(image);
    if (image.ResolutionPpi < LeastMinutiaeResolutionPpi || image.ResolutionPpi > GreatestMinutiaeResolutionPpi) {
        throw ArgumentOutOfRangeException("image", "The resolution " + std::to_string(image.ResolutionPpi) +
                                                       " ppi lies outside " +
                                                       std::to_string(LeastMinutiaeResolutionPpi) + " to " +
                                                       std::to_string(GreatestMinutiaeResolutionPpi) + ".");
    }
}

} // namespace

RidgeAnalysis analyse_ridges(const Image& image)
{
    check(image);
    RidgeAnalysis analysis;
    if (image.Width == 0 || image.Height == 0) {
        return analysis;
    }
    fill_grey(analysis, image);
    analyse_blocks(analysis);
    enhance_ridges(analysis);
    thin_ridges(analysis);
    return analysis;
}

Plane<float> analysis_grey(const Image& image, const RidgeAnalysis& analysis)
{
    return resampled(image, analysis.scale, analysis.width, analysis.height);
}

Minutia place_on_image(Minutia minutia, const RidgeAnalysis& analysis, const Image& image)
{
    // Centre to centre.
    minutia.X = std::clamp(static_cast<int>(std::lround((minutia.X + 0.5) / analysis.scale - 0.5)), 0, image.Width - 1);
    minutia.Y =
        std::clamp(static_cast<int>(std::lround((minutia.Y + 0.5) / analysis.scale - 0.5)), 0, image.Height - 1);
    return minutia;
}

Extraction extract(const Image& image)
{
    Extraction extraction{Template{}, analyse_ridges(image)};
    Template& result = extraction.minutiae;
    const RidgeAnalysis& analysis = extraction.analysis;
    result.Width = image.Width;
    result.Height = image.Height;
    result.ResolutionPpi = image.ResolutionPpi;
    if (analysis.blocks.empty()) {
        return extraction;
    }
    for (const Minutia& minutia : detect_minutiae(analysis)) {
        result.Minutiae.push_back(place_on_image(minutia, analysis, image));
    }
    // The view's quality: how reliable the finger's ridges are on the whole.
    double reliability = 0;
    for (const RidgeBlock& block : analysis.blocks) {
        reliability += block.reliability;
    }
    const std::size_t foreground = analysis.foreground_blocks();
    if (foreground > 0) {
        result.Quality = static_cast<std::int32_t>(
            std::lround(std::clamp(100.0 * reliability / static_cast<double>(foreground), 0.0, 100.0)));
    }
    return extraction;
}

} // namespace detail

Template ExtractMinutiae(const Image& image)
{
    return detail::extract(image).minutiae;
}

} // namespace VolarinHelper::Toolkit
