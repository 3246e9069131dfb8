#include "print.hpp"

#include "random.hpp"
#include "scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vlxsim::print {

namespace {

constexpr std::uint64_t sensor_salt = 0x5e4502ULL; // the one simulated sensor's fixed pattern
constexpr std::uint64_t dark_salt = 0xda7cULL;
constexpr std::int32_t frame_dose = 4;

// The sensor's fixed-pattern non-uniformity: each column's readout has its own gain and offset.
float column_offset(int x)
{
    return 2.0f * pixel_noise(hash(sensor_salt, static_cast<std::uint64_t>(x)));
}

float column_gain(int x)
{
    return 1.0f + 0.025f * pixel_noise(hash(sensor_salt + 1, static_cast<std::uint64_t>(x)));
}

std::uint8_t to_grey(float value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// Writes rows of the picture until `pixels` bytes are written.
template <typename DrawRow>
void write_rows(const CaptureRequest& request, std::uint8_t* out, std::size_t pixels, DrawRow draw_row)
{
    const auto width = static_cast<std::size_t>(request.width);
    std::vector<float> row(width);
    for (std::size_t y = 0; y * width < pixels; ++y) {
        draw_row(static_cast<int>(y), row);
        const std::size_t count = std::min(width, pixels - y * width);
        std::transform(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(count), out + y * width, to_grey);
    }
}

} // namespace

void render(const CaptureRequest& request, std::uint8_t* out, std::size_t size)
{
    if (out == nullptr || size == 0) {
        return;
    }
    const std::size_t picture = request.width > 0 && request.height > 0
                                    ? static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height)
                                    : 0;
    const std::size_t pixels = std::min(size, picture);
    std::memset(out + pixels, 0, size - pixels);
    if (pixels == 0) {
        return;
    }

    switch (request.kind) {
    case Kind::dark: {
        // The noise floor of an unlit sensor: the readout offsets and a little thermal noise.
        const std::uint64_t key = hash(hash(dark_salt, request.seed), request.index);
        write_rows(request, out, pixels, [&request, key](int y, std::vector<float>& row) {
            const std::uint64_t row_key = hash(key, static_cast<std::uint64_t>(y));
            for (int x = 0; x < request.width; ++x) {
                row[static_cast<std::size_t>(x)] =
                    10.0f + column_offset(x) + 1.5f * pixel_noise(hash(row_key, static_cast<std::uint64_t>(x)));
            }
        });
        break;
    }
    case Kind::image: {
        const Scene scene(request, std::clamp(request.dose, 1, 7));
        write_rows(request, out, pixels, [&scene](int y, std::vector<float>& row) { scene.draw_row(y, row); });
        break;
    }
    case Kind::frame: {
        // The raw readout before flat-field correction: the optics darken the corners and every
        // column has its own gain and offset.
        const Scene scene(request, frame_dose);
        const double centre_x = request.width * 0.5;
        const double centre_y = request.height * 0.5;
        const double inverse_reach = 1.0 / (centre_x * centre_x + centre_y * centre_y);
        write_rows(request, out, pixels, [&](int y, std::vector<float>& row) {
            scene.draw_row(y, row);
            const double dy = y + 0.5 - centre_y;
            for (int x = 0; x < request.width; ++x) {
                const double dx = x + 0.5 - centre_x;
                const auto vignette = static_cast<float>(1.0 - 0.35 * (dx * dx + dy * dy) * inverse_reach);
                float& value = row[static_cast<std::size_t>(x)];
                value = value * vignette * column_gain(x) + column_offset(x);
            }
        });
        break;
    }
    }
}

} // namespace vlxsim::print
