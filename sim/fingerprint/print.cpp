#include "print.hpp"

#include "random.hpp"
#include "scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <span>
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

// Columns drawn at a time: a row of a picture of any width needs no more memory than this.
constexpr std::size_t span_columns = 1024;

// Writes the picture until `pixels` bytes are written, in bands of rows a span of columns at a
// time, so that work and memory follow what is written, never the picture's full size.
template <typename DrawRow>
void write_rows(const CaptureRequest& request, std::uint8_t* out, std::size_t pixels, DrawRow draw_row)
{
    const auto width = static_cast<std::size_t>(request.width);
    const std::size_t columns = std::min(width, pixels);
    const std::size_t rows = (pixels + width - 1) / width;
    std::vector<float> values(std::min(columns, span_columns));
    const auto band_height = static_cast<std::size_t>(Scene::band_height);
    for (std::size_t band = 0; band < rows; band += band_height) {
        for (std::size_t first = 0; first < columns; first += span_columns) {
            for (std::size_t y = band; y < std::min(rows, band + band_height); ++y) {
                const std::size_t start = y * width + first;
                if (start >= pixels) {
                    break;
                }
                const std::span<float> span(values.data(), std::min({span_columns, columns - first, pixels - start}));
                draw_row(static_cast<int>(y), static_cast<int>(first), span);
                std::transform(span.begin(), span.end(), out + start, to_grey);
            }
        }
    }
}

} // namespace

const char* condition_name(Condition condition)
{
    switch (condition) {
    case Condition::normal:
        return "normal";
    case Condition::partial:
        return "partial";
    case Condition::light:
        return "light";
    case Condition::dark:
        return "dark";
    case Condition::wet:
        return "wet";
    case Condition::dry:
        return "dry";
    case Condition::moving:
        return "moving";
    }
    return "unknown";
}

std::vector<TrueMinutia> true_minutiae(const CaptureRequest& request)
{
    if (request.kind == Kind::dark) {
        return {};
    }
    // The dose changes the ink, never where the finger lies.
    return Scene(request, request.dose).true_minutiae();
}

void write_truth(std::ostream& out, const CaptureRequest& request, const std::vector<TrueMinutia>& minutiae)
{
    out << "{\"width\": " << request.width << ", \"height\": " << request.height
        << ", \"identity\": " << request.identity << ", \"seed\": " << request.seed << ", \"index\": " << request.index
        << ", \"condition\": \"" << condition_name(request.condition) << "\", \"impressions\": \""
        << (request.impressions == Impressions::hard ? "hard" : "normal") << "\",\n \"minutiae\": [";
    const char* separator = "\n";
    for (const TrueMinutia& minutia : minutiae) {
        out << separator << "  {\"x\": " << minutia.x << ", \"y\": " << minutia.y
            << ", \"angle\": " << static_cast<double>(std::lround(minutia.angle_degrees * 10.0) % 3600) / 10.0
            << ", \"type\": \"" << (minutia.kind == MinutiaKind::ending ? "ending" : "bifurcation") << "\"}";
        separator = ",\n";
    }
    out << "\n]}\n";
}

void render(const CaptureRequest& request, std::uint8_t* out, std::size_t size)
{
    if (out == nullptr || size == 0) {
        return;
    }
    // In 64 bits: width x height overflows a 32-bit size_t.
    const std::uint64_t picture =
        request.width > 0 && request.height > 0
            ? static_cast<std::uint64_t>(request.width) * static_cast<std::uint64_t>(request.height)
            : 0;
    const auto pixels = static_cast<std::size_t>(std::min<std::uint64_t>(size, picture));
    std::memset(out + pixels, 0, size - pixels);
    if (pixels == 0) {
        return;
    }

    switch (request.kind) {
    case Kind::dark: {
        // The noise floor of an unlit sensor: the readout offsets and a little thermal noise.
        const std::uint64_t key = hash(hash(dark_salt, request.seed), request.index);
        write_rows(request, out, pixels, [key](int y, int first_column, std::span<float> row) {
            const std::uint64_t row_key = hash(key, static_cast<std::uint64_t>(y));
            int x = first_column;
            for (float& value : row) {
                value = 10.0f + column_offset(x) + 1.5f * pixel_noise(hash(row_key, static_cast<std::uint64_t>(x)));
                ++x;
            }
        });
        break;
    }
    case Kind::image: {
        Scene scene(request, std::clamp(request.dose, 1, 7));
        write_rows(request, out, pixels,
                   [&scene](int y, int first_column, std::span<float> row) { scene.draw_row(y, first_column, row); });
        break;
    }
    case Kind::frame: {
        // The raw readout before flat-field correction: the optics darken the corners and every
        // column has its own gain and offset.
        Scene scene(request, frame_dose);
        const double centre_x = request.width * 0.5;
        const double centre_y = request.height * 0.5;
        const double inverse_reach = 1.0 / (centre_x * centre_x + centre_y * centre_y);
        write_rows(request, out, pixels, [&](int y, int first_column, std::span<float> row) {
            scene.draw_row(y, first_column, row);
            const double dy = y + 0.5 - centre_y;
            int x = first_column;
            for (float& value : row) {
                const double dx = x + 0.5 - centre_x;
                const auto vignette = static_cast<float>(1.0 - 0.35 * (dx * dx + dy * dy) * inverse_reach);
                value = value * vignette * column_gain(x) + column_offset(x);
                ++x;
            }
        });
        break;
    }
    }
}

} // namespace vlxsim::print
