// Reproducible randomness: every value derives from a hash of the numbers that name it, so
// that a picture depends on its request only and never on what was drawn before.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vlxsim::print {

// The splitmix64 finaliser: a fast, well-mixing bijection of 64 bits.
constexpr std::uint64_t mix64(std::uint64_t value)
{
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    value ^= value >> 31;
    return value;
}

constexpr std::uint64_t hash(std::uint64_t first, std::uint64_t second)
{
    return mix64(first * 0x9e3779b97f4a7c15ULL + mix64(second + 0x632be59bd9b4e019ULL));
}

// A uniform number in [0, 1) from 53 bits of a hash.
constexpr double unit(std::uint64_t bits)
{
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// Roughly normal noise of deviation 1 from one hash: the sum of four uniform 16-bit parts
// (Irwin-Hall), cheap enough for every pixel.
constexpr float pixel_noise(std::uint64_t bits)
{
    const auto part = [bits](int shift) { return static_cast<float>((bits >> shift) & 0xffffU); };
    constexpr float inverse_deviation = 1.7320508f / 65536.0f; // the sum deviates by 65536 / sqrt(3)
    return (part(0) + part(16) + part(32) + part(48) - 4.0f * 32767.5f) * inverse_deviation;
}

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(mix64(seed)) {}

    std::uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        return mix64(m_state);
    }

    double uniform() { return unit(next()); }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

    double normal()
    {
        const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
        return radius * std::cos(2.0 * std::numbers::pi * uniform());
    }

    // A normal number of the given deviation, cut to +-limit so that no draw is extreme.
    double normal(double deviation, double limit)
    {
        const double value = normal() * deviation;
        return value < -limit ? -limit : (value > limit ? limit : value);
    }

private:
    std::uint64_t m_state;
};

// A smooth random field with values in about [-1, 1]: value noise on a square lattice of
// `cell` pixels, interpolated with a smooth step so that it has no kinks.
class SmoothNoise {
public:
    SmoothNoise(std::uint64_t seed, double cell) : m_seed(seed), m_inverse_cell(1.0 / cell) {}

    double operator()(double x, double y) const
    {
        const double u = x * m_inverse_cell;
        const double v = y * m_inverse_cell;
        const double column = std::floor(u);
        const double row = std::floor(v);
        const double fu = smooth(u - column);
        const double fv = smooth(v - row);
        const auto i = static_cast<std::int64_t>(column);
        const auto j = static_cast<std::int64_t>(row);
        const double top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * fu;
        const double bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * fu;
        return top + (bottom - top) * fv;
    }

private:
    static double smooth(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

    double lattice(std::int64_t i, std::int64_t j) const
    {
        return 2.0 * unit(hash(hash(m_seed, static_cast<std::uint64_t>(i)), static_cast<std::uint64_t>(j))) - 1.0;
    }

    std::uint64_t m_seed;
    double m_inverse_cell;
};

} // namespace vlxsim::print
