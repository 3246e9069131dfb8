// The 64-subband decomposition and the symmetric wavelet transform over it.
#include "wsq/wsq.hpp"

#include "wsq/number.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace VolarinHelper::Toolkit::detail {

namespace {

// The four quarters of a split, top left, top right, bottom left, bottom right. Along each axis
// the low-pass half has the odd sample of an odd length.
std::array<WsqRegion, 4> quarters(const WsqSplit& split)
{
    const WsqRegion& r = split.region;
    const std::int32_t low_width = (r.width + 1) / 2;
    const std::int32_t low_height = (r.height + 1) / 2;
    const std::int32_t left = split.invert_x ? r.width - low_width : low_width;
    const std::int32_t top = split.invert_y ? r.height - low_height : low_height;
    return {WsqRegion{r.x, r.y, left, top}, WsqRegion{r.x + left, r.y, r.width - left, top},
            WsqRegion{r.x, r.y + top, left, r.height - top},
            WsqRegion{r.x + left, r.y + top, r.width - left, r.height - top}};
}

// Adds a split of the region and returns its quarters; its top-right quarter lies high along x,
// its bottom-left along y, and so each is inverted along that axis when it is split again.
std::array<WsqSplit, 4> split_into(WsqLayout& layout, const WsqSplit& split)
{
    layout.splits.push_back(split);
    const auto q = quarters(split);
    return {WsqSplit{q[0], false, false}, WsqSplit{q[1], true, false}, WsqSplit{q[2], false, true},
            WsqSplit{q[3], true, true}};
}

// Splits each quarter once more into four subbands, numbered from `first` quarter by quarter.
std::size_t split_quarters(WsqLayout& layout, const std::array<WsqSplit, 4>& quarters_of, std::size_t first)
{
    for (const WsqSplit& quarter : quarters_of) {
        for (const WsqSplit& band : split_into(layout, quarter)) {
            layout.subbands[first++] = band.region;
        }
    }
    return first;
}

// x reflected into 0..n-1 about both ends without repeating them (whole-sample symmetry).
std::ptrdiff_t reflect(std::ptrdiff_t i, std::ptrdiff_t n)
{
    if (n == 1) {
        return 0;
    }
    const std::ptrdiff_t period = 2 * (n - 1);
    i %= period;
    if (i < 0) {
        i += period;
    }
    return i < n ? i : period - i;
}

// Both halves of a symmetric filter from its centre and one side.
std::vector<double> whole_filter(const std::vector<double>& half)
{
    std::vector<double> taps(half.rbegin(), half.rend());
    taps.insert(taps.end(), half.begin() + 1, half.end());
    return taps;
}

struct SynthesisFilters {
    std::vector<double> lowpass;  // weights the up-sampled low-pass band
    std::vector<double> highpass; // weights the up-sampled high-pass band
};

// The alias-cancelling pair, f0[k] = (-1)^k h1[k] and f1[k] = (-1)^k h0[k], scaled to unit gain so
// that analysis filters of any normalisation reconstruct.
SynthesisFilters synthesis_filters(const WsqFilters& filters)
{
    SynthesisFilters synthesis{whole_filter(filters.highpass), whole_filter(filters.lowpass)};
    const auto lo_half = static_cast<std::ptrdiff_t>(filters.lowpass.size()) - 1;
    const auto hi_half = static_cast<std::ptrdiff_t>(filters.highpass.size()) - 1;
    for (std::ptrdiff_t k = -hi_half; k <= hi_half; ++k) {
        synthesis.lowpass[static_cast<std::size_t>(k + hi_half)] *= (k % 2 == 0) ? 1.0 : -1.0;
    }
    for (std::ptrdiff_t k = -lo_half; k <= lo_half; ++k) {
        synthesis.highpass[static_cast<std::size_t>(k + lo_half)] *= (k % 2 == 0) ? 1.0 : -1.0;
    }
    // The response of sample 0 to an impulse there: low-pass taps at even offsets, high-pass at odd
    // ones (the high-pass band samples the odd positions).
    double gain = 0;
    for (std::ptrdiff_t k = -lo_half; k <= lo_half; ++k) {
        const double h0 = filters.lowpass[static_cast<std::size_t>(std::abs(k))];
        if (k % 2 == 0 && std::abs(k) <= hi_half) {
            gain += h0 * synthesis.lowpass[static_cast<std::size_t>(k + hi_half)];
        }
    }
    for (std::ptrdiff_t k = -std::min(lo_half, hi_half); k <= std::min(lo_half, hi_half); ++k) {
        if (k % 2 != 0) {
            gain += filters.highpass[static_cast<std::size_t>(std::abs(k))] *
                    synthesis.highpass[static_cast<std::size_t>(k + lo_half)];
        }
    }
    if (!std::isfinite(gain) || std::abs(gain) < 1e-6) {
        throw InvalidDataException("The WSQ file's wavelet filters cannot reconstruct the image.");
    }
    for (double& tap : synthesis.lowpass) {
        tap /= gain;
    }
    for (double& tap : synthesis.highpass) {
        tap /= gain;
    }
    return synthesis;
}

// One pass along an axis of n lines as weighted sums: output line j is the sum of
// weights[t] * (input line sources[t]) for t in first[j]..first[j + 1], in that order.
struct LinePlan {
    LinePlan(std::ptrdiff_t lines, std::size_t taps)
    {
        first.reserve(static_cast<std::size_t>(lines) + 1);
        first.push_back(0);
        weights.reserve(static_cast<std::size_t>(lines) * taps);
        sources.reserve(weights.capacity());
    }

    std::vector<std::size_t> first;
    std::vector<double> weights;
    std::vector<std::ptrdiff_t> sources;

    void add(double weight, std::ptrdiff_t source)
    {
        weights.push_back(weight);
        sources.push_back(source);
    }
    void end_line() { first.push_back(weights.size()); }
};

// Low-pass at even positions, high-pass at odd ones, over the whole-sample symmetric extension;
// inverted, the high-pass half comes first.
LinePlan analysis_plan(std::ptrdiff_t n, bool inverted, const std::vector<double>& lowpass,
                       const std::vector<double>& highpass)
{
    LinePlan plan(n, std::max(lowpass.size(), highpass.size()));
    const std::ptrdiff_t low_count = (n + 1) / 2;
    const std::ptrdiff_t high_count = n / 2;
    const auto band = [&](const std::vector<double>& taps, std::ptrdiff_t count, std::ptrdiff_t offset) {
        const auto half = static_cast<std::ptrdiff_t>(taps.size() / 2);
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < taps.size(); ++k) {
                plan.add(taps[k], reflect(2 * i + offset - half + static_cast<std::ptrdiff_t>(k), n));
            }
            plan.end_line();
        }
    };
    if (inverted) {
        band(highpass, high_count, 1);
        band(lowpass, low_count, 0);
    } else {
        band(lowpass, low_count, 0);
        band(highpass, high_count, 1);
    }
    return plan;
}

// The inverse: both bands up-sampled into the line's positions and extended as the analysis
// extended the line. Each output takes only the taps that fall on its band's samples, low ones on
// even positions, high ones on odd; the others meet zeros.
LinePlan synthesis_plan(std::ptrdiff_t n, bool inverted, const SynthesisFilters& filters)
{
    LinePlan plan(n, (filters.lowpass.size() + filters.highpass.size() + 1) / 2 + 1);
    const std::ptrdiff_t low_count = (n + 1) / 2;
    const std::ptrdiff_t high_count = n / 2;
    const std::ptrdiff_t low_first = inverted ? high_count : 0;
    const std::ptrdiff_t high_first = inverted ? 0 : low_count;
    const auto band = [&](std::ptrdiff_t m, const std::vector<double>& taps, std::ptrdiff_t parity,
                          std::ptrdiff_t first) {
        const auto half = static_cast<std::ptrdiff_t>(taps.size() / 2);
        for (std::size_t k = 0; k < taps.size(); ++k) {
            const std::ptrdiff_t at = m - half + static_cast<std::ptrdiff_t>(k);
            // A line of one sample reflects every position onto its low-pass sample.
            const std::ptrdiff_t from = reflect(at, n);
            if ((at & 1) == parity && (from & 1) == parity) {
                plan.add(taps[k], first + from / 2);
            }
        }
    };
    for (std::ptrdiff_t m = 0; m < n; ++m) {
        band(m, filters.lowpass, 0, low_first);
        band(m, filters.highpass, 1, high_first);
        plan.end_line();
    }
    return plan;
}

// Lines `length` samples long, `stride` apart.
struct Lines {
    float* first;
    std::ptrdiff_t stride;

    [[nodiscard]] float* operator[](std::ptrdiff_t i) const { return first + i * stride; }
};

// `Count` samples from x on of output line j, the sums held while their taps are added.
template <std::ptrdiff_t Count>
void sum_at(const LinePlan& plan, std::size_t j, const Lines& in, float* target, std::ptrdiff_t x)
{
    std::array<double, Count> sum{};
    for (std::size_t t = plan.first[j]; t < plan.first[j + 1]; ++t) {
        const double weight = plan.weights[t];
        const float* source = in[plan.sources[t]] + x;
        // Unrolled, the sums stay in registers from tap to tap.
#pragma GCC unroll 8
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += weight * source[i];
        }
    }
    for (std::size_t i = 0; i < sum.size(); ++i) {
        target[x + static_cast<std::ptrdiff_t>(i)] = static_cast<float>(sum[i]);
    }
}

// Output line by output line, eight samples side by side at a time, so that every step of the
// sums is one sweep along memory.
void run_plan(const LinePlan& plan, const Lines& in, const Lines& out, std::ptrdiff_t length)
{
    constexpr std::ptrdiff_t chunk = 8;
    for (std::size_t j = 0; j + 1 < plan.first.size(); ++j) {
        float* target = out[static_cast<std::ptrdiff_t>(j)];
        std::ptrdiff_t x = 0;
        for (; x + chunk <= length; x += chunk) {
            sum_at<chunk>(plan, j, in, target, x);
        }
        for (; x < length; ++x) {
            sum_at<1>(plan, j, in, target, x);
        }
    }
}

// Copies a rows x columns block to its transpose, tile by tile to stay within the cache.
void transpose(const Lines& in, const Lines& out, std::ptrdiff_t rows, std::ptrdiff_t columns)
{
    constexpr std::ptrdiff_t tile = 16;
    for (std::ptrdiff_t y0 = 0; y0 < rows; y0 += tile) {
        for (std::ptrdiff_t x0 = 0; x0 < columns; x0 += tile) {
            for (std::ptrdiff_t y = y0; y < std::min(y0 + tile, rows); ++y) {
                const float* row = in[y];
                for (std::ptrdiff_t x = x0; x < std::min(x0 + tile, columns); ++x) {
                    out[x][y] = row[x];
                }
            }
        }
    }
}

// Runs the passes of one split over its region, in place, a strip of it at a time so that the
// strip and its result stay in the cache: along y directly, along x through the strip's
// transpose, whose lines are the region's columns.
class SplitPasses {
public:
    SplitPasses(std::vector<float>& samples, std::int32_t width, const WsqRegion& region)
        : m_region{samples.data() + static_cast<std::ptrdiff_t>(region.y) * width + region.x, width},
          m_width(region.width), m_height(region.height)
    {
    }

    void along_y(const LinePlan& plan, std::vector<float>& scratch) const
    {
        scratch.resize(static_cast<std::size_t>(strip * m_height));
        for (std::ptrdiff_t x = 0; x < m_width; x += strip) {
            const std::ptrdiff_t length = std::min(strip, m_width - x);
            const Lines in{m_region.first + x, m_region.stride};
            const Lines result{scratch.data(), length};
            run_plan(plan, in, result, length);
            for (std::ptrdiff_t y = 0; y < m_height; ++y) {
                std::copy(result[y], result[y] + length, in[y]);
            }
        }
    }

    void along_x(const LinePlan& plan, std::vector<float>& scratch) const
    {
        const auto size = static_cast<std::size_t>(strip * m_width);
        scratch.resize(2 * size);
        for (std::ptrdiff_t y = 0; y < m_height; y += strip) {
            const std::ptrdiff_t length = std::min(strip, m_height - y);
            const Lines in{m_region[y], m_region.stride};
            const Lines columns{scratch.data(), length};
            const Lines result{scratch.data() + size, length};
            transpose(in, columns, length, m_width);
            run_plan(plan, columns, result, length);
            transpose(result, in, m_width, length);
        }
    }

private:
    static constexpr std::ptrdiff_t strip = 64;

    Lines m_region;
    std::ptrdiff_t m_width;
    std::ptrdiff_t m_height;
};

} // namespace

const WsqFilters& wsq_standard_filters()
{
    // The CDF 9/7 pair, as the transform table holds it, so that encoding uses what decoding reads.
    static const WsqFilters filters = [] {
        WsqFilters f{{0.852698679009, 0.377402855613, -0.110624404418, -0.023849465019, 0.037828455507},
                     {0.788485616406, -0.418092273222, -0.040689417610, 0.064538882629}};
        for (auto* half : {&f.lowpass, &f.highpass}) {
            for (double& tap : *half) {
                tap = value_of(scaled32(tap));
            }
        }
        return f;
    }();
    return filters;
}

WsqLayout wsq_layout(std::int32_t width, std::int32_t height)
{
    WsqLayout layout;
    // The image, its low-pass quarter, and that quarter's: the low frequencies are split finest.
    const auto image = split_into(layout, WsqSplit{WsqRegion{0, 0, width, height}, false, false});
    const auto low = split_into(layout, image[0]);
    // The image's high-pass quarters: subbands 52..59; its diagonal one, 60..63, is not coded.
    split_into(layout, image[1]);
    split_into(layout, image[2]);
    const auto first = quarters(layout.splits[2]);
    const auto second = quarters(layout.splits[3]);
    for (std::size_t i = 0; i < 4; ++i) {
        layout.subbands[52 + i] = first[i];
        layout.subbands[56 + i] = second[i];
    }
    // The low quarter's high-pass quarters, sixteen subbands each: 19..34 and 35..50; its
    // diagonal quarter is subband 51.
    const auto across = split_into(layout, low[1]);
    const auto down = split_into(layout, low[2]);
    split_quarters(layout, across, 19);
    split_quarters(layout, down, 35);
    layout.subbands[51] = low[3].region;
    // The lowest quarter: its own low quarter split twice more (0..3, then 4..6), its three
    // high-pass quarters into four each (7..18).
    const auto lowest = split_into(layout, low[0]);
    const auto inner = split_into(layout, lowest[0]);
    std::size_t next = 0;
    for (const WsqSplit& band : split_into(layout, inner[0])) {
        layout.subbands[next++] = band.region;
    }
    for (std::size_t i = 1; i < 4; ++i) {
        layout.subbands[next++] = inner[i].region;
    }
    for (std::size_t i = 1; i < 4; ++i) {
        for (const WsqSplit& band : split_into(layout, lowest[i])) {
            layout.subbands[next++] = band.region;
        }
    }
    layout.subbands[60] = image[3].region;
    layout.subbands[61] = layout.subbands[62] = layout.subbands[63] = WsqRegion{};
    return layout;
}

void wsq_analyse(std::vector<float>& samples, std::int32_t width, const WsqLayout& layout, const WsqFilters& filters)
{
    const auto lowpass = whole_filter(filters.lowpass);
    const auto highpass = whole_filter(filters.highpass);
    std::vector<float> scratch;
    for (const WsqSplit& split : layout.splits) {
        const SplitPasses passes(samples, width, split.region);
        passes.along_x(analysis_plan(split.region.width, split.invert_x, lowpass, highpass), scratch);
        passes.along_y(analysis_plan(split.region.height, split.invert_y, lowpass, highpass), scratch);
    }
}

void wsq_synthesise(std::vector<float>& samples, std::int32_t width, const WsqLayout& layout, const WsqFilters& filters)
{
    const SynthesisFilters synthesis = synthesis_filters(filters);
    std::vector<float> scratch;
    for (auto split = layout.splits.rbegin(); split != layout.splits.rend(); ++split) {
        const SplitPasses passes(samples, width, split->region);
        passes.along_y(synthesis_plan(split->region.height, split->invert_y, synthesis), scratch);
        passes.along_x(synthesis_plan(split->region.width, split->invert_x, synthesis), scratch);
    }
}

} // namespace VolarinHelper::Toolkit::detail
