#include <VolarinHelper/Toolkit/Drawing.hpp>

#include "checks.hpp"
#include "encoding.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace VolarinHelper::Toolkit {

namespace {

using Colour = std::array<std::uint8_t, 3>;

constexpr Colour ending_colour{230, 20, 20};
constexpr Colour bifurcation_colour{20, 80, 255};
constexpr Colour other_colour{240, 200, 0};

// Ridges (dark) become mid-grey, valleys stay white.
constexpr std::uint8_t lightened(std::uint8_t grey)
{
    return static_cast<std::uint8_t>(96 + grey * 159 / 255);
}

class Canvas {
public:
    explicit Canvas(const Image& image)
        : m_width(image.Width), m_height(image.Height), m_samples(image.Pixels.size() * 3)
    {
        for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
            std::fill_n(m_samples.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, lightened(image.Pixels[i]));
        }
    }

    // A square of side `thickness` centred on (x, y), cut to the image.
    void dot(double x, double y, int thickness, const Colour& colour)
    {
        const auto left = static_cast<std::int64_t>(std::lround(x - (thickness - 1) / 2.0));
        const auto top = static_cast<std::int64_t>(std::lround(y - (thickness - 1) / 2.0));
        for (std::int64_t row = top; row < top + thickness; ++row) {
            for (std::int64_t column = left; column < left + thickness; ++column) {
                if (row >= 0 && column >= 0 && row < m_height && column < m_width) {
                    const auto at = static_cast<std::size_t>(3 * (row * m_width + column));
                    std::copy(colour.begin(), colour.end(), m_samples.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        }
    }

    [[nodiscard]] const ByteArray& samples() const { return m_samples; }

private:
    std::int64_t m_width;
    std::int64_t m_height;
    ByteArray m_samples;
};

const Colour& colour_of(MinutiaType type)
{
    switch (type) {
    case MinutiaType::Ending:
        return ending_colour;
    case MinutiaType::Bifurcation:
        return bifurcation_colour;
    case MinutiaType::Other:
        break;
    }
    return other_colour;
}

void mark(Canvas& canvas, const Minutia& minutia, double radius, int thickness)
{
    const Colour& colour = colour_of(minutia.Type);
    // Steps of at most half a pixel leave no gaps.
    const int circle_steps = static_cast<int>(std::ceil(4 * std::numbers::pi * radius));
    for (int i = 0; i < circle_steps; ++i) {
        const double turn = 2 * std::numbers::pi * i / circle_steps;
        canvas.dot(minutia.X + radius * std::cos(turn), minutia.Y + radius * std::sin(turn), thickness, colour);
    }
    // Counter-clockwise as a person sees the image, whose y axis points down.
    const double direction = minutia.Angle * std::numbers::pi / 180;
    const double dx = std::cos(direction);
    const double dy = -std::sin(direction);
    for (double along = radius; along <= 3 * radius; along += 0.5) {
        canvas.dot(minutia.X + along * dx, minutia.Y + along * dy, thickness, colour);
    }
}

} // namespace

ByteArray DrawMinutiae(const Image& image, std::span<const Minutia> minutiae)
{
    detail::check_encodable(image, std::numeric_limits<std::int32_t>::max() / 3);
    const double scale = image.ResolutionPpi / static_cast<double>(NominalResolutionPpi);
    const double radius = std::max(3.0, 4 * scale);
    const int thickness = std::max(1, static_cast<int>(std::lround(scale)));
    Canvas canvas(image);
    for (const Minutia& minutia : minutiae) {
        mark(canvas, minutia, radius, thickness);
    }
    return detail::encode_png(image.Width, image.Height, image.ResolutionPpi, 3, canvas.samples());
}

} // namespace VolarinHelper::Toolkit
