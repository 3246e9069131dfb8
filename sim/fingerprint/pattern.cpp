#include "pattern.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlxsim::print {

namespace {

constexpr std::uint64_t design_salt = 0x5eed0f1a9e7ULL;

// Roughly how often the classes occur on real fingers, with the rare arches made a little
// more common so that a handful of identities already shows them.
Pattern choose_pattern(Random& random)
{
    const double draw = random.uniform();
    if (draw < 0.07) {
        return Pattern::arch;
    }
    if (draw < 0.13) {
        return Pattern::tented_arch;
    }
    if (draw < 0.43) {
        return Pattern::left_loop;
    }
    if (draw < 0.73) {
        return Pattern::right_loop;
    }
    return Pattern::whorl;
}

double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

} // namespace

Pattern pattern_of(std::uint32_t identity)
{
    Random random(hash(design_salt, identity));
    return choose_pattern(random);
}

FingerDesign::FingerDesign(std::uint32_t identity)
    : m_orientation_noise(hash(design_salt + 1, identity), 1.0),
      m_fine_orientation_noise(hash(design_salt + 3, identity), 1.0),
      m_period_noise(hash(design_salt + 2, identity), 1.0)
{
    Random random(hash(design_salt, identity));
    m_pattern = choose_pattern(random);
    m_base_period = random.uniform(8.2, 9.9);
    m_half_width = random.uniform(124.0, 146.0);
    m_half_height = random.uniform(178.0, 210.0);
    m_tip_strength = random.uniform(0.35, 1.0);
    // Fingers of one class differ in the tilt of their pattern, the places of its singular
    // points and the bends of their ridge flow, widely enough for a minutiae matcher to tell
    // them apart.
    const double tilt = random.normal(0.2, 0.4);
    m_tilt_cos = std::cos(tilt);
    m_tilt_sin = std::sin(tilt);
    m_orientation_wobble = random.uniform(0.27, 0.51);
    m_orientation_cell = random.uniform(85.0, 140.0);
    // Bends shorter than the distances a minutiae matcher compares turn each finger's minutiae
    // its own way.
    m_fine_orientation_wobble = random.uniform(0.18, 0.40);
    m_fine_orientation_cell = random.uniform(30.0, 48.0);
    m_period_wobble = random.uniform(0.45, 0.95);
    m_period_cell = random.uniform(80.0, 150.0);

    // Positions in the pattern's own frame; the core sits near the middle of the contact area
    // and the deltas below it, towards the sides.
    const double core_x = random.normal(18.0, 40.0);
    const double core_y = random.normal(24.0, 55.0) - 10.0;
    // A delta below the core, `distance` away at `angle` from straight down towards `side`.
    const auto delta_at = [&](double side, double distance, double angle) {
        return Point{core_x + side * distance * std::sin(angle), core_y + distance * std::cos(angle)};
    };
    switch (m_pattern) {
    case Pattern::arch:
        m_arch_height = random.uniform(30.0, 70.0);
        m_arch_width = random.uniform(50.0, 100.0);
        break;
    case Pattern::tented_arch:
        m_cores.push_back({core_x, core_y});
        m_deltas.push_back(
            delta_at(random.uniform() < 0.5 ? 1.0 : -1.0, random.uniform(40.0, 80.0), random.uniform(0.0, 0.3)));
        break;
    case Pattern::left_loop:
    case Pattern::right_loop: {
        const double side = m_pattern == Pattern::left_loop ? 1.0 : -1.0;
        m_cores.push_back({core_x, core_y});
        m_deltas.push_back(delta_at(side, random.uniform(95.0, 190.0), random.uniform(0.45, 1.05)));
        break;
    }
    case Pattern::whorl: {
        const double spread = random.uniform(3.0, 28.0);
        const double turn = random.uniform(-1.0, 1.0);
        m_cores.push_back({core_x - spread * std::cos(turn), core_y - spread * std::sin(turn)});
        m_cores.push_back({core_x + spread * std::cos(turn), core_y + spread * std::sin(turn)});
        m_deltas.push_back(delta_at(-1.0, random.uniform(105.0, 170.0), random.uniform(0.6, 1.05)));
        m_deltas.push_back(delta_at(1.0, random.uniform(105.0, 170.0), random.uniform(0.6, 1.05)));
        break;
    }
    }
}

double FingerDesign::arch_level(double x, double y) const
{
    // Ridges are level lines of this function: flat below, bulging upwards in the middle.
    const double fade_below = 1.0 - smoothstep(-40.0, 160.0, y);
    return y + m_arch_height * fade_below * std::exp(-x * x / (2.0 * m_arch_width * m_arch_width));
}

double FingerDesign::arch_orientation(double x, double y) const
{
    constexpr double step = 0.5;
    const double along_x = arch_level(x + step, y) - arch_level(x - step, y);
    const double along_y = arch_level(x, y + step) - arch_level(x, y - step);
    return std::atan2(-along_x, along_y);
}

double FingerDesign::orientation(double x, double y) const
{
    // The pattern's own frame, turned by its tilt about the finger's centre.
    const double u = m_tilt_cos * x + m_tilt_sin * y;
    const double v = -m_tilt_sin * x + m_tilt_cos * y;
    double theta = std::atan2(m_tilt_sin, m_tilt_cos);
    // The zero-pole model: each core turns the ridges by half a turn around it, each delta by
    // half a turn the other way, so that far from them the ridges run level.
    for (const Point& core : m_cores) {
        theta += 0.5 * std::atan2(v - core.y, u - core.x);
    }
    for (const Point& delta : m_deltas) {
        theta -= 0.5 * std::atan2(v - delta.y, u - delta.x);
    }
    if (m_pattern == Pattern::arch) {
        theta += arch_orientation(u, v);
    }
    // Towards the fingertip the ridges follow its rounded outline.
    const double top = m_cores.empty() ? -60.0 : m_cores.front().y - 30.0;
    const double tip_weight = smoothstep(top, top - 140.0, v) * m_tip_strength;
    theta += tip_weight * std::atan(x / m_half_width * 1.6);
    theta += m_orientation_wobble * m_orientation_noise(x / m_orientation_cell, y / m_orientation_cell);
    theta +=
        m_fine_orientation_wobble * m_fine_orientation_noise(x / m_fine_orientation_cell, y / m_fine_orientation_cell);
    return theta;
}

double FingerDesign::period(double x, double y) const
{
    const double value = m_base_period + m_period_wobble * m_period_noise(x / m_period_cell, y / m_period_cell);
    return std::clamp(value, min_period, max_period);
}

} // namespace vlxsim::print
