// Drawing what the simulated sensor sees: synthetic fingerprints, the dark image and frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlxsim::print {

enum class Kind { image, dark, frame };

struct CaptureRequest {
    Kind kind = Kind::image;
    std::uint32_t identity = 1; // which virtual finger
    bool finger_present = true; // without a finger only the sensor's background shows
    std::uint64_t seed = 0;     // placement, pressure and noise
    std::uint64_t index = 0;    // the capture's number within the process
    std::int32_t dose = 4;      // 1 (faint) to 7 (dark); images only
    std::int32_t width = 320;
    std::int32_t height = 480;
};

// The pattern class of a virtual finger, fixed by its identity.
enum class Pattern { arch, tented_arch, left_loop, right_loop, whorl };

Pattern pattern_of(std::uint32_t identity);

// Writes `size` bytes of a width x height grey image, row by row; bytes past the picture are
// 0. The same request always gives the same bytes.
void render(const CaptureRequest& request, std::uint8_t* out, std::size_t size);

} // namespace vlxsim::print
