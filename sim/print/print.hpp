// Drawing what the simulated sensor sees: synthetic fingerprints, the dark image and frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlxsim::print {

enum class Kind { image, dark, frame };

// How the finger lies on the glass. Every one is drawn from the finger's one master print.
enum class Condition {
    normal,
    partial, // off the centre: part of the print lies outside the sensor
    light,   // little pressure: a small, faint contact
    dark,    // pressed too hard or overexposed: the valleys darken too
    wet,     // ridges swell and merge, with moist blots
    dry,     // ridges thin and broken, patchy
    moving,  // smeared along the direction the finger slid
};

inline constexpr int condition_count = 7;

// The condition's name, as VLXSIM_CONDITION spells it.
const char* condition_name(Condition condition);

struct CaptureRequest {
    Kind kind = Kind::image;
    std::uint32_t identity = 1;              // which virtual finger
    bool finger_present = true;              // without a finger only the sensor's background shows
    std::uint64_t seed = 0;                  // placement, pressure and noise
    std::uint64_t index = 0;                 // the capture's number within the process
    std::int32_t dose = 4;                   // 1 (faint) to 7 (dark); images only
    Condition condition = Condition::normal; // images and frames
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
