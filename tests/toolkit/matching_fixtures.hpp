// Drawn minutiae sets for the matching tests: a random finger, and the same finger placed again
// as another impression would place it.
#pragma once

#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace matching_test {

using VolarinHelper::Toolkit::Minutia;
using VolarinHelper::Toolkit::MinutiaType;
using VolarinHelper::Toolkit::Template;

// About 45 minutiae at least 14 pixels apart on a 320 x 480 picture at 500 ppi, their directions
// following a smooth ridge flow as a finger's do.
inline Template random_finger(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x_of(30, 290);
    std::uniform_real_distribution<double> y_of(40, 440);
    std::uniform_real_distribution<double> unit(0, 1);
    const double flow = unit(random) * std::numbers::pi;
    Template view{320, 480, 500, {}, {}, 60, {}};
    for (int attempt = 0; attempt < 2000 && view.Minutiae.size() < 45; ++attempt) {
        const double x = x_of(random);
        const double y = y_of(random);
        const bool crowded = std::any_of(view.Minutiae.begin(), view.Minutiae.end(),
                                         [&](const Minutia& m) { return std::hypot(m.X - x, m.Y - y) < 14; });
        if (crowded) {
            continue;
        }
        // Ridges curve across the finger; a minutia points along them, one way or the other.
        double degrees = (flow + 0.004 * x + 0.003 * y) * 180 / std::numbers::pi + (unit(random) < 0.5 ? 0 : 180);
        degrees = std::fmod(degrees + 360 * 4, 360.0);
        view.Minutiae.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), degrees,
                                 unit(random) < 0.5 ? MinutiaType::Ending : MinutiaType::Bifurcation,
                                 static_cast<std::int32_t>(40 + unit(random) * 60)});
    }
    return view;
}

// How a second impression differs from the first.
struct Placement {
    double Degrees = 0;      // Turned counter-clockwise about the picture's centre.
    double Dx = 0;           // Moved right, in pixels.
    double Dy = 0;           // Moved down.
    double Stretch = 0;      // The skin stretched by up to this many pixels, unevenly.
    double KeepLeftOf = 1e9; // Minutiae right of this column fall off the sensor.
    double Dropped = 0;      // The share of minutiae the extractor misses.
    int Spurious = 0;        // False minutiae it adds.
    std::int32_t ResolutionPpi = 500;
};

inline Template replaced(const Template& view, const Placement& placement, unsigned seed)
{
    std::mt19937 random(seed * 7919U + 13);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> jitter(0, 1.5);
    const double scale = placement.ResolutionPpi / 500.0;
    const double turn = placement.Degrees * std::numbers::pi / 180;
    const double cx = view.Width / 2.0;
    const double cy = view.Height / 2.0;
    Template moved{static_cast<std::int32_t>(std::lround(view.Width * scale)),
                   static_cast<std::int32_t>(std::lround(view.Height * scale)),
                   placement.ResolutionPpi,
                   {},
                   {},
                   view.Quality,
                   {}};
    const auto place = [&](double x, double y, double degrees, MinutiaType type, std::int32_t quality) {
        // y points down: a counter-clockwise turn as seen is a clockwise one in pixel terms.
        const double dx = x - cx;
        const double dy = y - cy;
        double nx = cx + dx * std::cos(turn) + dy * std::sin(turn) + placement.Dx;
        double ny = cy - dx * std::sin(turn) + dy * std::cos(turn) + placement.Dy;
        nx += placement.Stretch * std::sin(ny / 90) + jitter(random);
        ny += placement.Stretch * std::cos(nx / 110) + jitter(random);
        if (nx < 0 || ny < 0 || nx >= view.Width || ny >= view.Height || nx > placement.KeepLeftOf) {
            return;
        }
        const double direction = std::fmod(degrees + placement.Degrees + jitter(random) * 3 + 720, 360.0);
        moved.Minutiae.push_back(
            {static_cast<std::int32_t>(nx * scale), static_cast<std::int32_t>(ny * scale), direction, type, quality});
    };
    for (const Minutia& minutia : view.Minutiae) {
        if (unit(random) >= placement.Dropped) {
            place(minutia.X, minutia.Y, minutia.Angle, minutia.Type, minutia.Quality);
        }
    }
    for (int i = 0; i < placement.Spurious; ++i) {
        place(unit(random) * view.Width, unit(random) * view.Height, unit(random) * 360, MinutiaType::Ending, 20);
    }
    return moved;
}

} // namespace matching_test
