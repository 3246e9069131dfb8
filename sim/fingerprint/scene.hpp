// What lies on the sensor for one capture: the background and, if a finger is there, its
// master placed anew (shift, rotation, elastic distortion, pressure) inside its contact area.
#pragma once

#include "master.hpp"
#include "print.hpp"
#include "random.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vlxsim::print {

class Scene {
public:
    // `dose` is 1 to 7.
    Scene(const CaptureRequest& request, std::int32_t dose);

    // Drawing rows in bands of this height, a span of columns at a time, reuses one patch of
    // the slow fields for the whole band.
    static constexpr int band_height = 8;

    // Fills `row` with the grey values, before rounding, of row y from column `first_column` on.
    void draw_row(int y, int first_column, std::span<float> row);

    // The finger's minutiae where this capture shows them (see true_minutiae in print.hpp).
    std::vector<TrueMinutia> true_minutiae() const;

private:
    // Per-capture fields that vary slowly, sampled on a coarse grid and interpolated.
    struct Slow {
        float shift_x;
        float shift_y;
        float contrast;
        float outline;
    };
    static constexpr int grid_step = band_height;

    // Samples the slow fields on the two grid rows around row y, for the columns from
    // `first_column` on: only the part of the picture being drawn, whatever its size.
    void prepare_patch(int y, int first_column, std::size_t columns);
    Slow slow_at(int x, int y) const;
    // The slow fields themselves at a point of the pixel grid, which the patch interpolates.
    Slow slow_exact(double x, double y) const;
    Point finger_point(double sensor_x, double sensor_y, const Slow& slow) const;
    // The sensor point that shows a finger point: the placement solved backwards.
    Point sensor_point(const Point& finger) const;
    // 0 at the centre of the contact area, 1 at its outline.
    double contact_radius(const Point& finger, const Slow& slow) const;
    float ink(double sensor_x, double sensor_y, const Slow& slow) const;
    // The share of ridge colour at a point, after what the condition does to the contact.
    float condition_ink(double sensor_x, double sensor_y, const Slow& slow) const;
    void apply_condition(Condition condition, Random& random);
    // Places the finger anew as hard impressions do, from randomness of its own, so that normal
    // impressions stay exactly what they were.
    void place_hard(Random& random);

    int m_width;
    int m_height;
    std::uint64_t m_noise_key;
    float m_background;
    float m_ridge;
    std::shared_ptr<const Master> m_master; // none without a finger
    double m_origin_x = 0.0;
    double m_origin_y = 0.0;
    double m_cos = 1.0;
    double m_sin = 0.0;
    double m_inverse_half_width = 1.0;
    double m_inverse_half_height = 1.0;
    double m_thickness = 0.0;
    SmoothNoise m_stretch_x{0, 140.0};
    SmoothNoise m_stretch_y{0, 140.0};
    SmoothNoise m_contrast{0, 70.0};
    SmoothNoise m_outline{0, 60.0};
    double m_stretch = 0.0;
    // What the condition changes; the defaults draw a normal capture.
    Condition m_condition = Condition::normal;
    double m_softness = 0.45;
    float m_ink_scale = 1.0f;
    float m_valley_ink = 0.0f; // ink in the valleys inside the contact area
    SmoothNoise m_blots{0, 22.0};
    double m_blot_depth = 0.0; // how far the blots push the ridges into the valleys
    SmoothNoise m_breaks{0, 3.5};
    SmoothNoise m_patches{0, 45.0};
    double m_unbroken = 0.0; // the higher, the fewer breaks
    double m_motion_x = 0.0; // the slide, from one end of the smear to the other
    double m_motion_y = 0.0;
    // Where the slide starts, as a share of it, from the finger's placement (where its minutiae
    // are told to be): a moving finger's placement is the middle of its smear.
    double m_slide_start = -0.5;
    float m_rest_share = 0.0f; // of the exposure, spent at the placement before the slide
    // The patch: grid rows m_patch_row and the one below, columns m_patch_column on.
    int m_patch_row = -1;
    int m_patch_column = 0;
    std::size_t m_patch_width = 0;
    std::vector<Slow> m_patch;
};

} // namespace vlxsim::print
