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

// Views one line of samples: `count` of them, `step` apart.
struct Line {
    float* first;
    std::ptrdiff_t step;
    std::ptrdiff_t count;

    float& operator[](std::ptrdiff_t i) const { return first[i * step]; }
};

// Low-pass at even positions, high-pass at odd ones, over the whole-sample symmetric extension.
void analyse_line(const Line& line, bool inverted, const std::vector<double>& lowpass,
                  const std::vector<double>& highpass, std::vector<double>& scratch)
{
    const std::ptrdiff_t n = line.count;
    // A tiny picture's deepest subbands hold no samples: nothing to reflect them about.
    if (n == 0) {
        return;
    }
    const auto lo_half = static_cast<std::ptrdiff_t>(lowpass.size() / 2);
    const auto hi_half = static_cast<std::ptrdiff_t>(highpass.size() / 2);
    const std::ptrdiff_t pad = std::max(lo_half, hi_half) + 1;
    scratch.resize(static_cast<std::size_t>(n + 2 * pad));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        scratch[static_cast<std::size_t>(i + pad)] = line[i];
    }
    for (std::ptrdiff_t i = 1; i <= pad; ++i) {
        scratch[static_cast<std::size_t>(pad - i)] = line[reflect(-i, n)];
        scratch[static_cast<std::size_t>(pad + n - 1 + i)] = line[reflect(n - 1 + i, n)];
    }
    const std::ptrdiff_t low_count = (n + 1) / 2;
    const std::ptrdiff_t high_count = n / 2;
    const std::ptrdiff_t low_first = inverted ? high_count : 0;
    const std::ptrdiff_t high_first = inverted ? 0 : low_count;
    const double* centre = scratch.data() + pad;
    for (std::ptrdiff_t i = 0; i < low_count; ++i) {
        const double* at = centre + 2 * i - lo_half;
        double sum = 0;
        for (std::size_t k = 0; k < lowpass.size(); ++k) {
            sum += lowpass[k] * at[k];
        }
        line[low_first + i] = static_cast<float>(sum);
    }
    for (std::ptrdiff_t i = 0; i < high_count; ++i) {
        const double* at = centre + 2 * i + 1 - hi_half;
        double sum = 0;
        for (std::size_t k = 0; k < highpass.size(); ++k) {
            sum += highpass[k] * at[k];
        }
        line[high_first + i] = static_cast<float>(sum);
    }
}

// The inverse: both bands up-sampled into the line's positions, extended as the analysis
// extended the line, filtered and added.
void synthesise_line(const Line& line, bool inverted, const SynthesisFilters& filters, std::vector<double>& low,
                     std::vector<double>& high)
{
    const std::ptrdiff_t n = line.count;
    if (n == 0) {
        return;
    }
    const auto lo_half = static_cast<std::ptrdiff_t>(filters.lowpass.size() / 2);
    const auto hi_half = static_cast<std::ptrdiff_t>(filters.highpass.size() / 2);
    const std::ptrdiff_t pad = std::max(lo_half, hi_half) + 1;
    const std::ptrdiff_t low_count = (n + 1) / 2;
    const std::ptrdiff_t high_count = n / 2;
    const std::ptrdiff_t low_first = inverted ? high_count : 0;
    const std::ptrdiff_t high_first = inverted ? 0 : low_count;
    low.resize(static_cast<std::size_t>(n + 2 * pad));
    high.resize(low.size());
    const auto place = [&](std::ptrdiff_t i, std::ptrdiff_t at) {
        const bool even = at % 2 == 0;
        low[static_cast<std::size_t>(i + pad)] = even ? line[low_first + at / 2] : 0.0;
        high[static_cast<std::size_t>(i + pad)] = even ? 0.0 : line[high_first + at / 2];
    };
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        place(i, i);
    }
    for (std::ptrdiff_t i = 1; i <= pad; ++i) {
        place(-i, reflect(-i, n));
        place(n - 1 + i, reflect(n - 1 + i, n));
    }
    // Each output takes only the taps that fall on its band's samples: the others meet zeros.
    for (std::ptrdiff_t m = 0; m < n; ++m) {
        double sum = 0;
        // Reflection keeps parity: the low band lies on even positions, the high band on odd ones.
        const std::size_t low_start = (m - lo_half) % 2 == 0 ? 0 : 1;
        const std::size_t high_start = (m - hi_half) % 2 != 0 ? 0 : 1;
        const double* low_at = low.data() + pad + m - lo_half;
        for (std::size_t k = low_start; k < filters.lowpass.size(); k += 2) {
            sum += filters.lowpass[k] * low_at[k];
        }
        const double* high_at = high.data() + pad + m - hi_half;
        for (std::size_t k = high_start; k < filters.highpass.size(); k += 2) {
            sum += filters.highpass[k] * high_at[k];
        }
        line[m] = static_cast<float>(sum);
    }
}

// Rows first, then columns, over one split's region.
template <typename Transform>
void each_line(std::vector<float>& samples, std::int32_t width, const WsqSplit& split, Transform&& transform,
               bool rows_first)
{
    const WsqRegion& r = split.region;
    float* origin = samples.data() + static_cast<std::ptrdiff_t>(r.y) * width + r.x;
    const auto rows = [&] {
        for (std::int32_t y = 0; y < r.height; ++y) {
            transform(Line{origin + static_cast<std::ptrdiff_t>(y) * width, 1, r.width}, split.invert_x);
        }
    };
    const auto columns = [&] {
        for (std::int32_t x = 0; x < r.width; ++x) {
            transform(Line{origin + x, width, r.height}, split.invert_y);
        }
    };
    if (rows_first) {
        rows();
        columns();
    } else {
        columns();
        rows();
    }
}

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
    std::vector<double> scratch;
    for (const WsqSplit& split : layout.splits) {
        each_line(
            samples, width, split,
            [&](const Line& line, bool inverted) { analyse_line(line, inverted, lowpass, highpass, scratch); }, true);
    }
}

void wsq_synthesise(std::vector<float>& samples, std::int32_t width, const WsqLayout& layout, const WsqFilters& filters)
{
    const SynthesisFilters synthesis = synthesis_filters(filters);
    std::vector<double> low;
    std::vector<double> high;
    for (auto split = layout.splits.rbegin(); split != layout.splits.rend(); ++split) {
        each_line(
            samples, width, *split,
            [&](const Line& line, bool inverted) { synthesise_line(line, inverted, synthesis, low, high); }, false);
    }
}

} // namespace VolarinHelper::Toolkit::detail
