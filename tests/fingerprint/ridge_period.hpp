// The spectrum of a square window of a grey picture, by a two-dimensional FFT: what the tests
// judge ridges by, independently of how they were drawn.
#pragma once

#include <cstdint>
#include <vector>

namespace print_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct RidgePeak {
    // The period, in pixels, of the strongest ring of the power spectrum.
    double period = 0.0;
    // The strongest ring's power for periods of 7 to 12 pixels over the median ring's power: about
    // 1 for noise, far above for ridges. The spectrum's axes and their next lines, where a
    // sensor's column and row stripes land, are left out of the rings.
    double strength = 0.0;
};

// `side` must be a power of two; the window's top left corner is (left, top).
RidgePeak ridge_peak(const Picture& picture, int left, int top, int side);

// The ridge peak of the side x side window at the picture's centre.
RidgePeak central_ridge_peak(const Picture& picture, int side = 128);

} // namespace print_test
