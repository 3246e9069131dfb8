// Drawing what the simulated sensor sees: synthetic fingerprints, the dark image and frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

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

// How differently the finger is placed from one touch to the next.
enum class Impressions {
    normal, // a few degrees and pixels, as a person does who places the finger with care
    hard,   // as real ones may be: turned up to 30 degrees, far off the centre, the skin stretched
};

struct CaptureRequest {
    Kind kind = Kind::image;
    std::uint32_t identity = 1;              // which virtual finger
    bool finger_present = true;              // without a finger only the sensor's background shows
    std::uint64_t seed = 0;                  // placement, pressure and noise
    std::uint64_t index = 0;                 // the capture's number within the process
    std::int32_t dose = 4;                   // 1 (faint) to 7 (dark); images only
    Condition condition = Condition::normal; // images and frames
    Impressions impressions = Impressions::normal;
    std::int32_t width = 320;
    std::int32_t height = 480;
};

// The pattern class of a virtual finger, fixed by its identity.
enum class Pattern { arch, tented_arch, left_loop, right_loop, whorl };

Pattern pattern_of(std::uint32_t identity);

enum class MinutiaKind { ending = 1, bifurcation = 2 };

// A true minutia of a capture, placed and directed as ISO/IEC 19794-2 has it: pixel column
// and row; degrees counter-clockwise as a person sees the picture, from 0 to 360; an ending
// pointing back along its ridge, a bifurcation along the valley between its branches.
struct TrueMinutia {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double angle_degrees = 0.0;
    MinutiaKind kind = MinutiaKind::ending;
};

// The minutiae of the finger that the request's picture shows: those of its master print,
// carried by the capture's placement (shift, rotation, stretch), that fall inside the picture
// and the contact area. Whatever the condition does to the ridges, they stay: they are on the
// finger. None without a finger, and none for the dark image.
std::vector<TrueMinutia> true_minutiae(const CaptureRequest& request);

// Writes the request and its true minutiae as one JSON object.
void write_truth(std::ostream& out, const CaptureRequest& request, const std::vector<TrueMinutia>& minutiae);

// Writes `size` bytes of a width x height grey image, row by row; bytes past the picture are
// 0. The same request always gives the same bytes.
void render(const CaptureRequest& request, std::uint8_t* out, std::size_t size);

} // namespace vlxsim::print
