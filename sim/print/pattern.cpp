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
    : m_orientation_noise(hash(design_salt + 1, identity), 110.0),
      m_period_noise(hash(design_salt + 2, identity), 130.0)
{
    Random random(hash(design_salt, identity));
    m_pattern = choose_pattern(random);
    m_base_period = random.uniform(8.4, 9.6);
    m_half_width = random.uniform(124.0, 146.0);
    m_half_height = random.uniform(178.0, 210.0);
    m_tip_strength = random.uniform(0.5, 0.9);
    m_orientation_wobble = random.uniform(0.14, 0.26);

    // Positions in finger coordinates; the core sits near the middle of the contact area and
    // the deltas below it, towards the sides.
    const double core_x = random.normal(12.0, 30.0);
    const double core_y = random.normal(20.0, 50.0) - 10.0;
    switch (m_pattern) {
    case Pattern::arch:
        m_arch_height = random.uniform(35.0, 60.0);
        m_arch_width = random.uniform(60.0, 90.0);
        break;
    case Pattern::tented_arch:
        m_cores.push_back({core_x, core_y});
        m_deltas.push_back({core_x + random.normal(4.0, 8.0), core_y + random.uniform(45.0, 70.0)});
        break;
    case Pattern::left_loop:
    case Pattern::right_loop: {
        const double side = m_pattern == Pattern::left_loop ? 1.0 : -1.0;
        m_cores.push_back({core_x, core_y});
        m_deltas.push_back({core_x + side * random.uniform(80.0, 115.0), core_y + random.uniform(85.0, 125.0)});
        break;
    }
    case Pattern::whorl: {
        const double spread = random.uniform(6.0, 22.0);
        const double tilt = random.uniform(-0.8, 0.8);
        m_cores.push_back({core_x - spread * std::cos(tilt), core_y - spread * std::sin(tilt)});
        m_cores.push_back({core_x + spread * std::cos(tilt), core_y + spread * std::sin(tilt)});
        const double drop = random.uniform(80.0, 115.0);
        m_deltas.push_back({core_x - random.uniform(85.0, 115.0), core_y + drop + random.normal(8.0, 15.0)});
        m_deltas.push_back({core_x + random.uniform(85.0, 115.0), core_y + drop + random.normal(8.0, 15.0)});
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
    double theta = 0.0;
    // The zero-pole model: each core turns the ridges by half a turn around it, each delta by
    // half a turn the other way, so that far from them the ridges run level.
    for (const Point& core : m_cores) {
        theta += 0.5 * std::atan2(y - core.y, x - core.x);
    }
    for (const Point& delta : m_deltas) {
        theta -= 0.5 * std::atan2(y - delta.y, x - delta.x);
    }
    if (m_pattern == Pattern::arch) {
        theta += arch_orientation(x, y);
    }
    // Towards the fingertip the ridges follow its rounded outline.
    const double top = m_cores.empty() ? -60.0 : m_cores.front().y - 30.0;
    const double tip_weight = smoothstep(top, top - 140.0, y) * m_tip_strength;
    theta += tip_weight * std::atan(x / m_half_width * 1.6);
    theta += m_orientation_wobble * m_orientation_noise(x, y);
    return theta;
}

double FingerDesign::period(double x, double y) const
{
    const double value = m_base_period + 0.7 * m_period_noise(x, y);
    return std::clamp(value, min_period, max_period);
}

} // namespace vlxsim::print
