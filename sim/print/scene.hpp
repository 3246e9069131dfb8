// What lies on the sensor for one capture: the background and, if a finger is there, its
// master placed anew (shift, rotation, elastic distortion, pressure) inside its contact area.
#pragma once

#include "master.hpp"
#include "print.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vlxsim::print {

class Scene {
public:
    // `dose` is 1 to 7.
    Scene(const CaptureRequest& request, std::int32_t dose);

    // Fills `row` (the picture's width) with the grey values of row y, before rounding.
    void draw_row(int y, std::vector<float>& row) const;

private:
    // Per-capture fields that vary slowly, sampled on a coarse grid and interpolated.
    struct Slow {
        float shift_x;
        float shift_y;
        float contrast;
        float outline;
    };
    static constexpr int grid_step = 8;

    Slow slow_at(int x, int y) const;
    float ink(double sensor_x, double sensor_y, const Slow& slow) const;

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
    int m_grid_width = 0;
    std::vector<Slow> m_grid;
};

} // namespace vlxsim::print
