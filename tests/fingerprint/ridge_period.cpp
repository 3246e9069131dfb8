#include "ridge_period.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <stdexcept>

namespace print_test {

namespace {

using Complex = std::complex<double>;

// In-place iterative radix-2 FFT of `count` values `stride` apart.
void fft(Complex* values, std::size_t count, std::size_t stride)
{
    for (std::size_t i = 1, j = 0; i < count; ++i) {
        std::size_t bit = count >> 1U;
        for (; (j & bit) != 0; bit >>= 1U) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i * stride], values[j * stride]);
        }
    }
    for (std::size_t length = 2; length <= count; length <<= 1U) {
        const Complex step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < count; start += length) {
            Complex twiddle = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                Complex& even = values[(start + k) * stride];
                Complex& odd = values[(start + k + length / 2) * stride];
                const Complex product = odd * twiddle;
                odd = even - product;
                even += product;
                twiddle *= step;
            }
        }
    }
}

} // namespace

RidgePeak ridge_peak(const Picture& picture, int left, int top, int side)
{
    if (side < 16 || (side & (side - 1)) != 0 || left < 0 || top < 0 || left + side > picture.width ||
        top + side > picture.height) {
        throw std::invalid_argument("window outside the picture or not a power of two");
    }
    const auto n = static_cast<std::size_t>(side);
    std::vector<Complex> values(n * n);
    double mean = 0.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            mean += picture.pixels[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(picture.width) +
                                   static_cast<std::size_t>(left + x)];
        }
    }
    mean /= static_cast<double>(n * n);
    // A Hann window keeps the window's edges from spreading power over every ring.
    const auto hann = [side](int i) { return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / side); };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double value =
                picture.pixels[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(picture.width) +
                               static_cast<std::size_t>(left + x)];
            values[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)] = (value - mean) * hann(x) * hann(y);
        }
    }
    for (std::size_t row = 0; row < n; ++row) {
        fft(&values[row * n], n, 1);
    }
    for (std::size_t column = 0; column < n; ++column) {
        fft(&values[column], n, n);
    }

    // Mean power on rings of whole-number radius.
    std::vector<double> ring_power(n / 2, 0.0);
    std::vector<double> ring_count(n / 2, 0.0);
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t u = 0; u < n; ++u) {
            const double fu = u < n / 2 ? static_cast<double>(u) : static_cast<double>(u) - static_cast<double>(n);
            const double fv = v < n / 2 ? static_cast<double>(v) : static_cast<double>(v) - static_cast<double>(n);
            const auto ring = static_cast<std::size_t>(std::lround(std::hypot(fu, fv)));
            // The axes, and their neighbours once windowed, carry a sensor's row and column
            // stripes; ridges spread round the ring.
            if (ring < n / 2 && std::abs(fu) > 1.0 && std::abs(fv) > 1.0) {
                ring_power[ring] += std::norm(values[v * n + u]);
                ring_count[ring] += 1.0;
            }
        }
    }
    for (std::size_t ring = 0; ring < n / 2; ++ring) {
        ring_power[ring] /= std::max(ring_count[ring], 1.0);
    }

    // The lowest rings hold the picture's slow shading, not its texture.
    constexpr std::size_t first_ring = 3;
    std::size_t strongest = first_ring;
    for (std::size_t ring = first_ring; ring < n / 2; ++ring) {
        if (ring_power[ring] > ring_power[strongest]) {
            strongest = ring;
        }
    }
    double ridge_band = 0.0;
    for (std::size_t ring = first_ring; ring < n / 2; ++ring) {
        const double period = static_cast<double>(n) / static_cast<double>(ring);
        if (period >= 7.0 && period <= 12.0) {
            ridge_band = std::max(ridge_band, ring_power[ring]);
        }
    }
    std::vector<double> sorted(ring_power.begin() + first_ring, ring_power.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];

    // A parabola through the strongest ring and its neighbours places the peak between rings.
    double radius = static_cast<double>(strongest);
    if (strongest > first_ring && strongest + 1 < n / 2) {
        const double before = ring_power[strongest - 1];
        const double at = ring_power[strongest];
        const double after = ring_power[strongest + 1];
        const double curvature = before - 2.0 * at + after;
        if (curvature < 0.0) {
            radius += 0.5 * (before - after) / curvature;
        }
    }
    return RidgePeak{static_cast<double>(n) / radius, median > 0.0 ? ridge_band / median : 0.0};
}

RidgePeak central_ridge_peak(const Picture& picture, int side)
{
    return ridge_peak(picture, (picture.width - side) / 2, (picture.height - side) / 2, side);
}

} // namespace print_test
