// The layout of one virtual finger's ridges: its class, singular points, ridge orientation
// and ridge period, all in finger coordinates (pixels at 500 dpi, origin at the centre of the
// finger's contact area, y downwards).
#pragma once

#include "print.hpp"
#include "random.hpp"

#include <cstdint>
#include <vector>

namespace vlxsim::print {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

class FingerDesign {
public:
    explicit FingerDesign(std::uint32_t identity);

    Pattern pattern() const { return m_pattern; }
    // Singular points in the pattern's own frame: the finger's, turned by the pattern's tilt.
    const std::vector<Point>& cores() const { return m_cores; }
    const std::vector<Point>& deltas() const { return m_deltas; }

    // The ridge direction at a point, in radians (only meaningful modulo pi).
    double orientation(double x, double y) const;
    // The distance from one ridge to the next at a point, in pixels.
    double period(double x, double y) const;

    // Half axes of the contact area at ordinary pressure.
    double half_width() const { return m_half_width; }
    double half_height() const { return m_half_height; }

    static constexpr double min_period = 7.4;
    static constexpr double max_period = 10.6;

private:
    double arch_orientation(double x, double y) const;
    double arch_level(double x, double y) const;

    Pattern m_pattern;
    std::vector<Point> m_cores;
    std::vector<Point> m_deltas;
    double m_base_period;
    double m_arch_height = 0.0;
    double m_arch_width = 1.0;
    double m_tip_strength;
    double m_half_width;
    double m_half_height;
    double m_tilt_cos;
    double m_tilt_sin;
    // Smooth noise at unit cells, read at coordinates divided by each finger's own cell size.
    SmoothNoise m_orientation_noise;
    SmoothNoise m_fine_orientation_noise;
    SmoothNoise m_period_noise;
    double m_orientation_wobble;
    double m_orientation_cell;
    double m_fine_orientation_wobble;
    double m_fine_orientation_cell;
    double m_period_wobble;
    double m_period_cell;
};

} // namespace vlxsim::print
