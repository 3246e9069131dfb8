#include "ridges.hpp"

#include "random.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vlxsim::print {

namespace {

constexpr int orientation_bins = 36;
constexpr double period_step = 0.2; // in full-resolution pixels
constexpr int coarse_iterations = 6;
constexpr double seed_spacing = 14.0; // full-resolution pixels between random seeds, on average

// Gabor kernels for quantised orientations and periods at one resolution, all of one radius,
// with no response to a flat area and a response of 1 to a matching ridge wave.
class KernelBank {
public:
    explicit KernelBank(double scale)
        : m_scale(scale),
          m_period_bins(
              static_cast<int>(std::ceil((FingerDesign::max_period - FingerDesign::min_period) / period_step)) + 1),
          m_radius(static_cast<int>(std::ceil(along_deviation * FingerDesign::max_period * scale * 2.0))),
          m_side(2 * m_radius + 1),
          m_weights(static_cast<std::size_t>(orientation_bins * m_period_bins * m_side * m_side))
    {
        for (int orientation = 0; orientation < orientation_bins; ++orientation) {
            for (int period = 0; period < m_period_bins; ++period) {
                fill(orientation, period);
            }
        }
    }

    int radius() const { return m_radius; }
    int side() const { return m_side; }

    int index_for(double theta, double period) const
    {
        const double turns = theta / std::numbers::pi;
        int orientation = static_cast<int>(std::lround((turns - std::floor(turns)) * orientation_bins));
        orientation %= orientation_bins;
        const int period_bin = std::clamp(
            static_cast<int>(std::lround((period - FingerDesign::min_period) / period_step)), 0, m_period_bins - 1);
        return orientation * m_period_bins + period_bin;
    }

    const float* kernel(int index) const
    {
        return &m_weights[static_cast<std::size_t>(index) * static_cast<std::size_t>(m_side * m_side)];
    }

private:
    static constexpr double across_deviation = 0.42; // of the period
    static constexpr double along_deviation = 0.6;

    void fill(int orientation, int period_bin)
    {
        const double theta = std::numbers::pi * orientation / orientation_bins;
        const double period = (FingerDesign::min_period + period_bin * period_step) * m_scale;
        const double across = across_deviation * period;
        const double along = along_deviation * period;
        const std::size_t count = static_cast<std::size_t>(m_side) * static_cast<std::size_t>(m_side);
        std::vector<double> envelope(count);
        std::vector<double> wave(count);
        double envelope_sum = 0.0;
        double kernel_sum = 0.0;
        for (int dy = -m_radius; dy <= m_radius; ++dy) {
            for (int dx = -m_radius; dx <= m_radius; ++dx) {
                const double u = -dx * std::sin(theta) + dy * std::cos(theta);
                const double v = dx * std::cos(theta) + dy * std::sin(theta);
                const auto cell = static_cast<std::size_t>(dy + m_radius) * static_cast<std::size_t>(m_side) +
                                  static_cast<std::size_t>(dx + m_radius);
                envelope[cell] = std::exp(-u * u / (2.0 * across * across) - v * v / (2.0 * along * along));
                wave[cell] = std::cos(2.0 * std::numbers::pi * u / period);
                envelope_sum += envelope[cell];
                kernel_sum += envelope[cell] * wave[cell];
            }
        }
        // Taking out the flat part keeps the field from drifting towards all ridge or all valley.
        const double flat = kernel_sum / envelope_sum;
        double response = 0.0;
        for (std::size_t cell = 0; cell < count; ++cell) {
            response += envelope[cell] * (wave[cell] - flat) * wave[cell];
        }
        float* target = &m_weights[static_cast<std::size_t>((orientation * m_period_bins + period_bin)) * count];
        for (std::size_t cell = 0; cell < count; ++cell) {
            target[cell] = static_cast<float>(envelope[cell] * (wave[cell] - flat) / response);
        }
    }

    double m_scale;
    int m_period_bins;
    int m_radius;
    int m_side;
    std::vector<float> m_weights;
};

const KernelBank& coarse_bank()
{
    static const KernelBank bank(0.5);
    return bank;
}

const KernelBank& fine_bank()
{
    static const KernelBank bank(1.0);
    return bank;
}

// One grid of the growth at a given resolution: the field with a border of zeros as wide as
// the kernels reach, and the kernel every pixel is filtered with.
class Growth {
public:
    Growth(const FingerDesign& design, const KernelBank& bank, double scale, int width, int height)
        : m_bank(bank), m_width(width), m_height(height), m_stride(width + 2 * bank.radius()),
          m_padded(static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(height + 2 * bank.radius()), 0.0f),
          m_kernels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)), m_filtered(m_kernels.size())
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double finger_x = (x + 0.5 - width * 0.5) / scale;
                const double finger_y = (y + 0.5 - height * 0.5) / scale;
                m_kernels[cell(x, y)] = static_cast<std::uint16_t>(
                    bank.index_for(design.orientation(finger_x, finger_y), design.period(finger_x, finger_y)));
            }
        }
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    float& at(int x, int y)
    {
        const int radius = m_bank.radius();
        return m_padded[static_cast<std::size_t>(y + radius) * static_cast<std::size_t>(m_stride) +
                        static_cast<std::size_t>(x + radius)];
    }

    // Filters every pixel with its own kernel into `filtered()`.
    void filter()
    {
        const int side = m_bank.side();
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const float* weights = m_bank.kernel(m_kernels[cell(x, y)]);
                const float* window = &m_padded[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_stride) +
                                                static_cast<std::size_t>(x)];
                float sum = 0.0f;
                for (int row = 0; row < side; ++row) {
                    const float* values = window + static_cast<std::ptrdiff_t>(row) * m_stride;
                    const float* taps = weights + static_cast<std::ptrdiff_t>(row) * side;
                    float row_sum = 0.0f;
                    for (int column = 0; column < side; ++column) {
                        row_sum += values[column] * taps[column];
                    }
                    sum += row_sum;
                }
                m_filtered[cell(x, y)] = sum;
            }
        }
    }

    const std::vector<float>& filtered() const { return m_filtered; }

    // Stores gain * filtered, cut to [-1, 1]: the cut is what turns waves into ridges.
    void clip_back(float gain)
    {
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                at(x, y) = std::clamp(gain * m_filtered[cell(x, y)], -1.0f, 1.0f);
            }
        }
    }

private:
    std::size_t cell(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    const KernelBank& m_bank;
    int m_width;
    int m_height;
    int m_stride;
    std::vector<float> m_padded;
    std::vector<std::uint16_t> m_kernels;
    std::vector<float> m_filtered;
};

float largest_magnitude(const std::vector<float>& values)
{
    float largest = 0.0f;
    for (const float value : values) {
        largest = std::max(largest, std::abs(value));
    }
    return largest;
}

} // namespace

Field grow_ridges(const FingerDesign& design, std::uint64_t seed, int width, int height)
{
    // Most of the growth runs at half resolution, where it costs a sixteenth; one pass at full
    // resolution then smooths what the enlargement left.
    Growth coarse(design, coarse_bank(), 0.5, (width + 1) / 2, (height + 1) / 2);
    Random random(seed);
    const auto seeds =
        static_cast<int>(static_cast<double>(width) * static_cast<double>(height) / (seed_spacing * seed_spacing));
    for (int i = 0; i < seeds; ++i) {
        const auto x = static_cast<int>(random.uniform() * coarse.width());
        const auto y = static_cast<int>(random.uniform() * coarse.height());
        coarse.at(std::min(x, coarse.width() - 1), std::min(y, coarse.height() - 1)) =
            random.uniform() < 0.5 ? -1.0f : 1.0f;
    }
    for (int iteration = 0; iteration < coarse_iterations; ++iteration) {
        coarse.filter();
        const float largest = largest_magnitude(coarse.filtered());
        coarse.clip_back(largest > 0.0f ? 2.5f / largest : 0.0f);
    }

    Growth fine(design, fine_bank(), 1.0, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double from_x = (x + 0.5) * 0.5 - 0.5;
            const double from_y = (y + 0.5) * 0.5 - 0.5;
            const int left = std::clamp(static_cast<int>(std::floor(from_x)), 0, coarse.width() - 2);
            const int upper = std::clamp(static_cast<int>(std::floor(from_y)), 0, coarse.height() - 2);
            const auto fx = static_cast<float>(std::clamp(from_x - left, 0.0, 1.0));
            const auto fy = static_cast<float>(std::clamp(from_y - upper, 0.0, 1.0));
            const float top = coarse.at(left, upper) + (coarse.at(left + 1, upper) - coarse.at(left, upper)) * fx;
            const float bottom =
                coarse.at(left, upper + 1) + (coarse.at(left + 1, upper + 1) - coarse.at(left, upper + 1)) * fx;
            fine.at(x, y) = top + (bottom - top) * fy;
        }
    }
    fine.filter();

    // Scaled so that a regular ridge wave swings between about -1 and 1.
    const std::vector<float>& filtered = fine.filtered();
    double energy = 0.0;
    for (const float value : filtered) {
        energy += static_cast<double>(value) * value;
    }
    const double deviation = std::sqrt(energy / static_cast<double>(std::max<std::size_t>(filtered.size(), 1)));
    const auto scale = static_cast<float>(deviation > 0.0 ? 1.0 / (std::numbers::sqrt2 * deviation) : 0.0);
    Field ridges(width, height);
    std::transform(filtered.begin(), filtered.end(), ridges.values().begin(),
                   [scale](float value) { return value * scale; });
    return ridges;
}

} // namespace vlxsim::print
