// The ridge analysis behind minutiae extraction, kept for whatever else judges the same ridges.
#pragma once

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

// Every image is analysed at this resolution, resampled to it first when it has another.
inline constexpr std::int32_t analysis_ppi = 500;
// The side of the blocks that orientation, frequency and reliability are given for.
inline constexpr int analysis_block = 8;
// Frequencies are kept within these ridge periods at analysis_ppi: finer or coarser is noise.
inline constexpr double shortest_ridge_period = 4.0;
inline constexpr double longest_ridge_period = 16.0;

// The index of a filter tap `offset` steps from its centre, for a filter reaching `reach` each way.
[[nodiscard]] inline std::size_t tap_index(int offset, int reach)
{
    const int index = offset + reach;
    return static_cast<std::size_t>(index);
}

// One block's ridges, at the analysis resolution.
struct RidgeBlock {
    bool foreground = false; // on the finger, away from the empty glass
    float orientation = 0;   // ridge direction in radians, 0 to pi, image axes (x right, y down)
    float coherence = 0;     // how parallel the gradients are, 0 to 1
    float frequency = 0;     // ridges per pixel, smoothed; 0 off the finger
    float clarity = 0;       // the share of the block's grey-level energy the ridge filter keeps, 0 to 1
    float reliability = 0;   // how far its ridges can be trusted, 0 to 1 (0 off the finger)
};

// A plane of values at the analysis resolution with a border, so that filters reach past the
// edge without a check: at(x, y) is valid for x in [-border, width + border), likewise y.
template <typename Value>
class Plane {
public:
    static constexpr int border = 16;

    Plane() = default;
    Plane(int width, int height, Value fill = Value{})
        : m_width(width), m_height(height), m_stride(width + 2 * border),
          m_values(static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(height + 2 * border), fill)
    {
    }

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] std::ptrdiff_t stride() const { return m_stride; }
    [[nodiscard]] std::ptrdiff_t offset(int x, int y) const
    {
        return (static_cast<std::ptrdiff_t>(y) + border) * m_stride + x + border;
    }
    [[nodiscard]] Value& at(int x, int y) { return m_values[static_cast<std::size_t>(offset(x, y))]; }
    [[nodiscard]] const Value& at(int x, int y) const { return m_values[static_cast<std::size_t>(offset(x, y))]; }
    [[nodiscard]] Value* data() { return m_values.data(); }
    [[nodiscard]] const Value* data() const { return m_values.data(); }

private:
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<Value> m_values;
};

// A pixel's eight neighbours in turn, counter-clockwise as a person sees the image from the east:
// E, NE, N, NW, W, SW, S, SE.
inline constexpr std::array<int, 8> ring_dx{1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr std::array<int, 8> ring_dy{0, -1, -1, -1, 0, 1, 1, 1};

// Rutovitz's crossing number of a skeleton pixel: half the changes round its eight neighbours,
// off the picture counting as unset. 1 at a ridge's end, 2 along it, 3 or more at a fork.
[[nodiscard]] inline int crossing_number(const Plane<std::uint8_t>& skeleton, int x, int y)
{
    const auto set = [&skeleton](int at_x, int at_y) {
        return at_x >= 0 && at_y >= 0 && at_x < skeleton.width() && at_y < skeleton.height() &&
               skeleton.at(at_x, at_y) != 0;
    };
    int changes = 0;
    for (std::size_t i = 0; i < ring_dx.size(); ++i) {
        const std::size_t next = (i + 1) % ring_dx.size();
        changes += set(x + ring_dx[i], y + ring_dy[i]) != set(x + ring_dx[next], y + ring_dy[next]) ? 1 : 0;
    }
    return changes / 2;
}

// What extraction learns of an image's ridges on the way to its minutiae.
struct RidgeAnalysis {
    double scale = 1;               // analysis pixels per image pixel
    int width = 0;                  // of the analysed picture
    int height = 0;                 //
    int columns = 0;                // blocks in a row; the last one may reach past the picture
    int rows = 0;                   // rows of blocks
    std::vector<RidgeBlock> blocks; // row by row
    Plane<float> grey;              // the picture, grey levels 0 to 255, its border copied from the edge;
                                    // released once filtered along the ridges (analysis_grey makes it again)
    Plane<float> enhanced;          // ridge-filtered: ridges above 0, valleys below, 0 off the finger
    Plane<std::uint8_t> skeleton;   // 1 on the ridges thinned to one pixel, else 0

    [[nodiscard]] const RidgeBlock& block(int column, int row) const
    {
        return blocks[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column)];
    }
    // The block holding an analysis pixel; none (foreground false) off the picture.
    [[nodiscard]] const RidgeBlock& block_at(int x, int y) const;
    [[nodiscard]] std::size_t foreground_blocks() const;
};

// The template and the analysis it came from.
struct Extraction {
    Template minutiae;
    RidgeAnalysis analysis;
};

// ExtractMinutiae, keeping the analysis; it throws what ExtractMinutiae documents.
Extraction extract(const Image& image);

// The ridge analysis alone, up to the skeleton: orientation, frequency, foreground, reliability.
RidgeAnalysis analyse_ridges(const Image& image);

// The picture at the analysis resolution, as the analysis of `image` read it.
Plane<float> analysis_grey(const Image& image, const RidgeAnalysis& analysis);

} // namespace VolarinHelper::Toolkit::detail
