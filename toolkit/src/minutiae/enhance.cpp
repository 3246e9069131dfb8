// Contextual filtering after Hong, Wan and Jain (1998): each block is filtered with a Gabor
// filter tuned to its ridges' orientation and period, here split into a Gaussian along the
// ridges and a Gabor wave across them, which costs 34 taps a pixel in place of 300. The ridges
// are then binarised from it, helped where they are thin by the grey levels round them. Within
// a filter's reach of the picture's border it reads the taps on the picture alone, so that the
// ridges stay as the picture shows them up to the border.
#include "minutiae/steps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

namespace {

constexpr int orientation_bins = 32;
constexpr double period_step = 0.5;
constexpr int period_bins = static_cast<int>((longest_ridge_period - shortest_ridge_period) / period_step) + 1;
// Along the ridges a Gaussian that bridges small breaks and pores; where the ridges run
// clearly one way a narrower one, which keeps two close minutiae apart in place of smoothing
// them into one ridge. Across them a wave whose envelope holds about two ridges.
constexpr double along_deviation = 3.5;
constexpr double coherent_along_deviation = 2.25;
constexpr double coherent_ridges = 0.7;
constexpr int along_reach = 7;
constexpr double across_share = 0.45; // of the period
constexpr double widest_across = 4.5;
constexpr int across_reach = 9;
// The share of a block's energy that clean ridges keep, or more: fully clear.
constexpr double clear_ridges = 0.7;
// Where ridges are thinner than their valleys, a pixel darker than the mean round it counts as
// ridge where the filter leaves it under 0 by less than this share of the block's swing (deeper,
// a slipped finger's smear between ridges passes for ridge: spurs and bridges that take true
// minutiae with them), in blocks at least this reliable: in poorer ones the grey levels are noise
// as often as ridge.
constexpr double faint_ridge = 0.3;
constexpr double faint_ridge_reliability = 0.5;
// Gaps in a ridge up to this many pixels, enclosed by it, are filled before thinning: a pore, or
// a dot a slipped finger's smear leaves, which thinning would draw round as a small lake whose
// two forks the bridge check drops with the true minutiae beside them. A true lake holds a
// stretch of valley several times as large.
constexpr std::size_t largest_pore = 10;
// The rim: blocks under this reliability, or under this share of the finger's median, whose
// filter keeps less than this share of their energy, at most this many layers.
constexpr double rim_reliability = 0.5;
constexpr double rim_share = 0.6;
constexpr double rim_clarity = 0.14;
constexpr int rim_layers = 2;
static_assert(along_reach < Plane<float>::border && across_reach < Plane<float>::border);

constexpr std::size_t along_taps = 2 * along_reach + 1;
constexpr std::array<double, 2> along_widths{along_deviation, coherent_along_deviation};
constexpr std::size_t across_taps = 2 * across_reach + 1;

struct Step {
    int dx = 0;
    int dy = 0;
};

// A wave across the ridges over the taps that count (all of them, or those on the picture): its
// mean under the envelope, which a flat area gives, and its response to a matching ridge wave once
// that mean is taken off, so that a filter gives no response to a flat area and 1 to the wave.
struct WaveNormalisation {
    double envelope_sum = 0;
    double flat = 0;
    double response = 0;
};

template <typename Value, typename Counts>
WaveNormalisation normalised_wave(const std::array<Value, across_taps>& envelope,
                                  const std::array<Value, across_taps>& wave, Counts counts)
{
    WaveNormalisation normalisation;
    double dc = 0;
    for (std::size_t tap = 0; tap < across_taps; ++tap) {
        if (counts(tap)) {
            normalisation.envelope_sum += envelope[tap];
            dc += envelope[tap] * wave[tap];
        }
    }
    normalisation.flat = normalisation.envelope_sum > 0 ? dc / normalisation.envelope_sum : 0.0;
    for (std::size_t tap = 0; tap < across_taps; ++tap) {
        if (counts(tap)) {
            normalisation.response += envelope[tap] * (wave[tap] - normalisation.flat) * wave[tap];
        }
    }
    return normalisation;
}

// The filters for every quantised orientation and period, made once: the pixel steps of the
// taps (along the ridge and across it) and their weights.
class FilterBank {
public:
    FilterBank()
    {
        for (int o = 0; o < orientation_bins; ++o) {
            const double theta = std::numbers::pi * o / orientation_bins;
            const double cos_t = std::cos(theta);
            const double sin_t = std::sin(theta);
            for (int k = -along_reach; k <= along_reach; ++k) {
                m_along_steps[bin(o)][tap_index(k, along_reach)] = {static_cast<int>(std::lround(k * cos_t)),
                                                                    static_cast<int>(std::lround(k * sin_t))};
            }
            for (std::size_t width = 0; width < along_widths.size(); ++width) {
                std::array<float, along_taps>& weights = m_along_weights[width][bin(o)];
                double along_sum = 0;
                for (int k = -along_reach; k <= along_reach; ++k) {
                    const auto tap = tap_index(k, along_reach);
                    weights[tap] =
                        static_cast<float>(std::exp(-k * k / (2.0 * along_widths[width] * along_widths[width])));
                    along_sum += weights[tap];
                }
                for (float& weight : weights) {
                    weight = static_cast<float>(weight / along_sum);
                }
            }
            // The normal (-sin, cos), rounded to pixels; the weights follow the true distance.
            for (int k = -across_reach; k <= across_reach; ++k) {
                m_across_steps[bin(o)][tap_index(k, across_reach)] = {static_cast<int>(std::lround(-k * sin_t)),
                                                                      static_cast<int>(std::lround(k * cos_t))};
            }
            for (int p = 0; p < period_bins; ++p) {
                fill_across(o, p, cos_t, sin_t);
            }
        }
    }

    [[nodiscard]] const std::array<Step, along_taps>& along_steps(int orientation) const
    {
        return m_along_steps[bin(orientation)];
    }
    [[nodiscard]] const std::array<float, along_taps>& along_weights(int orientation, bool coherent) const
    {
        return m_along_weights[coherent ? 1 : 0][bin(orientation)];
    }
    [[nodiscard]] const std::array<Step, across_taps>& across_steps(int orientation) const
    {
        return m_across_steps[bin(orientation)];
    }
    [[nodiscard]] const std::array<float, across_taps>& across_weights(int orientation, int period) const
    {
        return m_across_weights[bin(orientation * period_bins + period)];
    }
    // The wave's envelope alone, summing to 1: the mean across the ridges round a pixel.
    [[nodiscard]] const std::array<float, across_taps>& mean_weights(int orientation, int period) const
    {
        return m_mean_weights[bin(orientation * period_bins + period)];
    }
    // The wave's envelope and its cosine unscaled, for a filter that reads only some of its taps.
    [[nodiscard]] const std::array<float, across_taps>& envelope(int orientation, int period) const
    {
        return m_envelopes[bin(orientation * period_bins + period)];
    }
    [[nodiscard]] const std::array<float, across_taps>& wave(int orientation, int period) const
    {
        return m_waves[bin(orientation * period_bins + period)];
    }

private:
    static std::size_t bin(int index) { return static_cast<std::size_t>(index); }

    void fill_across(int orientation, int period_bin, double cos_t, double sin_t)
    {
        const double period = shortest_ridge_period + period_step * period_bin;
        const double deviation = std::min(widest_across, across_share * period);
        std::array<double, across_taps> envelope{};
        std::array<double, across_taps> wave{};
        for (std::size_t tap = 0; tap < across_taps; ++tap) {
            const Step step = m_across_steps[bin(orientation)][tap];
            const double distance = -step.dx * sin_t + step.dy * cos_t;
            envelope[tap] = std::exp(-distance * distance / (2.0 * deviation * deviation));
            wave[tap] = std::cos(2.0 * std::numbers::pi * distance / period);
        }
        const auto [envelope_sum, flat, response] = normalised_wave(envelope, wave, [](std::size_t) { return true; });
        const std::size_t index = bin(orientation * period_bins + period_bin);
        for (std::size_t tap = 0; tap < across_taps; ++tap) {
            m_across_weights[index][tap] = static_cast<float>(envelope[tap] * (wave[tap] - flat) / response);
            m_mean_weights[index][tap] = static_cast<float>(envelope[tap] / envelope_sum);
            m_envelopes[index][tap] = static_cast<float>(envelope[tap]);
            m_waves[index][tap] = static_cast<float>(wave[tap]);
        }
    }

    std::array<std::array<Step, along_taps>, orientation_bins> m_along_steps{};
    std::array<std::array<std::array<float, along_taps>, orientation_bins>, along_widths.size()> m_along_weights{};
    std::array<std::array<Step, across_taps>, orientation_bins> m_across_steps{};
    // One row of taps across the ridges for each orientation and period.
    using AcrossTable =
        std::array<std::array<float, across_taps>, static_cast<std::size_t>(orientation_bins) * period_bins>;
    AcrossTable m_across_weights{};
    AcrossTable m_mean_weights{};
    AcrossTable m_envelopes{};
    AcrossTable m_waves{};
};

const FilterBank& filter_bank()
{
    static const FilterBank bank;
    return bank;
}

// The steps as offsets in a plane of the given stride.
template <std::size_t Count>
std::array<std::array<std::ptrdiff_t, Count>, orientation_bins>
offsets_of(std::ptrdiff_t stride, const std::array<Step, Count>& (FilterBank::*steps)(int) const)
{
    std::array<std::array<std::ptrdiff_t, Count>, orientation_bins> offsets{};
    for (int o = 0; o < orientation_bins; ++o) {
        const std::array<Step, Count>& of = (filter_bank().*steps)(o);
        for (std::size_t tap = 0; tap < Count; ++tap) {
            offsets[static_cast<std::size_t>(o)][tap] = of[tap].dy * stride + of[tap].dx;
        }
    }
    return offsets;
}

int orientation_bin(float orientation)
{
    return static_cast<int>(std::lround(orientation / std::numbers::pi * orientation_bins)) % orientation_bins;
}

int period_bin(float frequency)
{
    const double period = frequency > 0 ? 1.0 / frequency : 9.0;
    return std::clamp(static_cast<int>(std::lround((period - shortest_ridge_period) / period_step)), 0,
                      period_bins - 1);
}

template <std::size_t Count>
float apply(const float* source, const std::array<std::ptrdiff_t, Count>& offsets,
            const std::array<float, Count>& weights)
{
    float sum = 0;
    for (std::size_t tap = 0; tap < Count; ++tap) {
        sum += weights[tap] * source[offsets[tap]];
    }
    return sum;
}

// Whether a filter reaching `reach` pixels from (x, y) stays on the picture.
bool clear_of_border(const RidgeAnalysis& analysis, int x, int y, int reach)
{
    return x >= reach && y >= reach && x < analysis.width - reach && y < analysis.height - reach;
}

bool on_picture(const RidgeAnalysis& analysis, int x, int y)
{
    return x >= 0 && y >= 0 && x < analysis.width && y < analysis.height;
}

// A weighted mean of the plane round (x, y), from the taps on the picture alone: beyond the
// border there is no ridge to average, only what the plane's border holds.
template <std::size_t Count>
float mean_on_picture(const RidgeAnalysis& analysis, const Plane<float>& plane, int x, int y,
                      const std::array<Step, Count>& steps, const std::array<float, Count>& weights)
{
    float sum = 0;
    float total = 0;
    for (std::size_t tap = 0; tap < Count; ++tap) {
        if (on_picture(analysis, x + steps[tap].dx, y + steps[tap].dy)) {
            sum += weights[tap] * plane.at(x + steps[tap].dx, y + steps[tap].dy);
            total += weights[tap];
        }
    }
    return total > 0 ? sum / total : 0.0f;
}

// The wave across the ridges from the taps on the picture alone, normalised anew over them as
// FilterBank normalises the whole one.
float wave_on_picture(const RidgeAnalysis& analysis, const Plane<float>& plane, int x, int y,
                      const std::array<Step, across_taps>& steps, const std::array<float, across_taps>& envelope,
                      const std::array<float, across_taps>& wave)
{
    std::array<bool, across_taps> inside{};
    for (std::size_t tap = 0; tap < across_taps; ++tap) {
        inside[tap] = on_picture(analysis, x + steps[tap].dx, y + steps[tap].dy);
    }
    const WaveNormalisation normalisation =
        normalised_wave(envelope, wave, [&inside](std::size_t tap) { return inside[tap]; });
    double level = 0;
    double filtered = 0;
    for (std::size_t tap = 0; tap < across_taps; ++tap) {
        if (inside[tap]) {
            const double value = plane.at(x + steps[tap].dx, y + steps[tap].dy);
            level += envelope[tap] * value;
            filtered += envelope[tap] * wave[tap] * value;
        }
    }
    // The taps left read no wave (a sliver of a few pixels along a ridge at the border).
    constexpr double least_response = 1e-3;
    return normalisation.response > least_response
               ? static_cast<float>((filtered - normalisation.flat * level) / normalisation.response)
               : 0.0f;
}

// The filters of one picture's planes (the grey levels and the ridges smoothed along, which
// share a stride): each with its taps as offsets where it stays on the picture, else from the
// taps on the picture alone.
class RidgeFilters {
public:
    explicit RidgeFilters(const RidgeAnalysis& analysis)
        : m_analysis(analysis), m_bank(filter_bank()),
          m_along_offsets(offsets_of<along_taps>(analysis.grey.stride(), &FilterBank::along_steps)),
          m_across_offsets(offsets_of<across_taps>(analysis.grey.stride(), &FilterBank::across_steps))
    {
    }

    // The grey levels smoothed along the ridges.
    [[nodiscard]] float along(const Plane<float>& grey, int x, int y, const RidgeBlock& block) const
    {
        const int o = orientation_bin(block.orientation);
        const std::array<float, along_taps>& weights = m_bank.along_weights(o, block.coherence >= coherent_ridges);
        if (clear_of_border(m_analysis, x, y, along_reach)) {
            return apply(grey.data() + grey.offset(x, y), m_along_offsets[static_cast<std::size_t>(o)], weights);
        }
        return mean_on_picture(m_analysis, grey, x, y, m_bank.along_steps(o), weights);
    }

    // The ridges from the smoothed plane, above 0 (ridges are dark: the wave's response turned round).
    [[nodiscard]] float ridges(const Plane<float>& along, int x, int y, const RidgeBlock& block) const
    {
        const int o = orientation_bin(block.orientation);
        const int p = period_bin(block.frequency);
        if (clear_of_border(m_analysis, x, y, across_reach)) {
            return -apply(along.data() + along.offset(x, y), m_across_offsets[static_cast<std::size_t>(o)],
                          m_bank.across_weights(o, p));
        }
        return -wave_on_picture(m_analysis, along, x, y, m_bank.across_steps(o), m_bank.envelope(o, p),
                                m_bank.wave(o, p));
    }

    // The mean of the smoothed plane across the ridges round a pixel, under the wave's envelope.
    [[nodiscard]] float mean_across(const Plane<float>& along, int x, int y, const RidgeBlock& block) const
    {
        const int o = orientation_bin(block.orientation);
        const std::array<float, across_taps>& weights = m_bank.mean_weights(o, period_bin(block.frequency));
        if (clear_of_border(m_analysis, x, y, across_reach)) {
            return apply(along.data() + along.offset(x, y), m_across_offsets[static_cast<std::size_t>(o)], weights);
        }
        return mean_on_picture(m_analysis, along, x, y, m_bank.across_steps(o), weights);
    }

private:
    const RidgeAnalysis& m_analysis;
    const FilterBank& m_bank;
    std::array<std::array<std::ptrdiff_t, along_taps>, orientation_bins> m_along_offsets;
    std::array<std::array<std::ptrdiff_t, across_taps>, orientation_bins> m_across_offsets;
};

// Whether a block lies on the finger or as near it as the filter across the ridges reads.
bool near_foreground(const RidgeAnalysis& analysis, int column, int row)
{
    constexpr int reach = (across_reach + analysis_block - 1) / analysis_block;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const int c = column + dx;
            const int r = row + dy;
            if (c >= 0 && r >= 0 && c < analysis.columns && r < analysis.rows && analysis.block(c, r).foreground) {
                return true;
            }
        }
    }
    return false;
}

// Runs `visit(x, y, block)` over the pixels of every block that `wanted` accepts.
template <typename Wanted, typename Visit>
void for_each_pixel(RidgeAnalysis& analysis, Wanted&& wanted, Visit&& visit)
{
    for (int row = 0; row < analysis.rows; ++row) {
        for (int column = 0; column < analysis.columns; ++column) {
            RidgeBlock& block =
                analysis.blocks[static_cast<std::size_t>(row) * static_cast<std::size_t>(analysis.columns) +
                                static_cast<std::size_t>(column)];
            if (!wanted(column, row, block)) {
                continue;
            }
            const int bottom = std::min(analysis.height, (row + 1) * analysis_block);
            const int right = std::min(analysis.width, (column + 1) * analysis_block);
            for (int y = row * analysis_block; y < bottom; ++y) {
                for (int x = column * analysis_block; x < right; ++x) {
                    visit(x, y, block);
                }
            }
        }
    }
}

// Each block's grey-level energy about its mean, which judge_blocks weighs the filter's against.
std::vector<double> grey_energies(const RidgeAnalysis& analysis)
{
    std::vector<double> energies(analysis.blocks.size(), 0.0);
    for (int row = 0; row < analysis.rows; ++row) {
        for (int column = 0; column < analysis.columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(analysis.columns) +
                                      static_cast<std::size_t>(column);
            if (!analysis.blocks[index].foreground) {
                continue;
            }
            const int bottom = std::min(analysis.height, (row + 1) * analysis_block);
            const int right = std::min(analysis.width, (column + 1) * analysis_block);
            double sum = 0;
            int count = 0;
            for (int y = row * analysis_block; y < bottom; ++y) {
                for (int x = column * analysis_block; x < right; ++x) {
                    sum += analysis.grey.at(x, y);
                    ++count;
                }
            }
            const double mean = sum / std::max(1, count);
            for (int y = row * analysis_block; y < bottom; ++y) {
                for (int x = column * analysis_block; x < right; ++x) {
                    const double deviation = analysis.grey.at(x, y) - mean;
                    energies[index] += deviation * deviation;
                }
            }
        }
    }
    return energies;
}

// How much of the grey-level energy (`grey_energy`, each block's) the filter keeps, and from it
// and the coherence how far a block's ridges can be trusted.
void judge_blocks(RidgeAnalysis& analysis, const std::vector<double>& grey_energy)
{
    for (int row = 0; row < analysis.rows; ++row) {
        for (int column = 0; column < analysis.columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(analysis.columns) +
                                      static_cast<std::size_t>(column);
            RidgeBlock& block = analysis.blocks[index];
            if (!block.foreground) {
                continue;
            }
            const int bottom = std::min(analysis.height, (row + 1) * analysis_block);
            const int right = std::min(analysis.width, (column + 1) * analysis_block);
            double kept = 0;
            for (int y = row * analysis_block; y < bottom; ++y) {
                for (int x = column * analysis_block; x < right; ++x) {
                    kept += static_cast<double>(analysis.enhanced.at(x, y)) * analysis.enhanced.at(x, y);
                }
            }
            const double total = grey_energy[index];
            block.clarity = total > 0 ? static_cast<float>(std::min(1.0, kept / total)) : 0.0f;
            // Clean ridges keep about three quarters of the energy; noise keeps a fifth or less.
            block.reliability =
                static_cast<float>(std::sqrt(block.coherence * std::min(1.0, block.clarity / clear_ridges)));
        }
    }
}

// Where the finger curves away from the glass its ridges fade into a dark or noisy rim that
// still swings enough to pass for finger: unreliable blocks on the edge are peeled off, a few
// layers deep, against the finger's own reliability, so that a dry finger keeps its blocks. A
// blotted or noisy rim is one the filter cannot read (low clarity); a rim whose ridges are only
// less coherent, as where a finger slipped or barely touches, still holds minutiae and stays.
void peel_unreliable_rim(RidgeAnalysis& analysis)
{
    std::vector<float> reliabilities;
    for (const RidgeBlock& block : analysis.blocks) {
        if (block.foreground) {
            reliabilities.push_back(block.reliability);
        }
    }
    if (reliabilities.empty()) {
        return;
    }
    const auto middle = reliabilities.begin() + static_cast<std::ptrdiff_t>(reliabilities.size() / 2);
    std::nth_element(reliabilities.begin(), middle, reliabilities.end());
    const double threshold = std::min(rim_reliability, rim_share * *middle);
    const auto foreground = [&analysis](int column, int row) {
        return column >= 0 && row >= 0 && column < analysis.columns && row < analysis.rows &&
               analysis.block(column, row).foreground;
    };
    std::vector<std::size_t> peeled;
    for (int layer = 0; layer < rim_layers; ++layer) {
        peeled.clear();
        for (int row = 0; row < analysis.rows; ++row) {
            for (int column = 0; column < analysis.columns; ++column) {
                const RidgeBlock& block = analysis.block(column, row);
                const int neighbours = (foreground(column - 1, row) ? 1 : 0) + (foreground(column + 1, row) ? 1 : 0) +
                                       (foreground(column, row - 1) ? 1 : 0) + (foreground(column, row + 1) ? 1 : 0);
                // A block with one neighbour on the finger or none is a fleck the peeling left.
                const bool unreadable = block.reliability < threshold && block.clarity < rim_clarity;
                if (block.foreground && ((neighbours < 4 && unreadable) || neighbours < 2)) {
                    peeled.push_back(static_cast<std::size_t>(row) * static_cast<std::size_t>(analysis.columns) +
                                     static_cast<std::size_t>(column));
                }
            }
        }
        for (const std::size_t index : peeled) {
            analysis.blocks[index] = RidgeBlock{};
        }
    }
    for_each_pixel(
        analysis, [](int, int, const RidgeBlock& block) { return !block.foreground; },
        [&analysis](int x, int y, const RidgeBlock&) { analysis.enhanced.at(x, y) = 0; });
}

// The ridges as a binary picture in the skeleton's plane, which thinning takes from there. The
// filter expects ridges as wide as their valleys: where they are thinner (a light touch, fine
// ridges) it breaks them where they fade, at forks and ends, leaving the stretch just under 0.
// There, in reliable blocks, a pixel darker than the mean across the ridges round it is ridge
// all the same. Where ridges are as wide as valleys or wider (heavy or wet contact) the filter
// alone decides, as the same test would join ridges there.
void binarise_ridges(RidgeAnalysis& analysis, const Plane<float>& along, const RidgeFilters& filters)
{
    // Per block, then over the block and the blocks round it on the finger: the mean grey level
    // along the ridges, how many pixels are darker than it (ridges thinner than valleys when
    // fewer than half) and how far the filter swings.
    struct Sums {
        double grey = 0;
        double energy = 0;
        int dark = 0;
        int count = 0;
    };
    const auto index = [&analysis](int x, int y) {
        return static_cast<std::size_t>(y / analysis_block) * static_cast<std::size_t>(analysis.columns) +
               static_cast<std::size_t>(x / analysis_block);
    };
    const auto around = [&analysis](const std::vector<Sums>& sums, auto&& add) {
        std::vector<Sums> totals(sums.size());
        for (int row = 0; row < analysis.rows; ++row) {
            for (int column = 0; column < analysis.columns; ++column) {
                Sums& total = totals[static_cast<std::size_t>(row) * static_cast<std::size_t>(analysis.columns) +
                                     static_cast<std::size_t>(column)];
                for (int r = std::max(0, row - 1); r <= std::min(analysis.rows - 1, row + 1); ++r) {
                    for (int c = std::max(0, column - 1); c <= std::min(analysis.columns - 1, column + 1); ++c) {
                        add(total, sums[static_cast<std::size_t>(r) * static_cast<std::size_t>(analysis.columns) +
                                        static_cast<std::size_t>(c)]);
                    }
                }
            }
        }
        return totals;
    };
    const auto on_finger = [](int, int, const RidgeBlock& block) { return block.foreground; };
    std::vector<Sums> own(analysis.blocks.size());
    for_each_pixel(analysis, on_finger, [&](int x, int y, const RidgeBlock&) {
        Sums& block = own[index(x, y)];
        block.grey += along.at(x, y);
        block.energy += static_cast<double>(analysis.enhanced.at(x, y)) * analysis.enhanced.at(x, y);
        ++block.count;
    });
    const std::vector<Sums> means = around(own, [](Sums& total, const Sums& block) {
        total.grey += block.grey;
        total.count += block.count;
    });
    for_each_pixel(analysis, on_finger, [&](int x, int y, const RidgeBlock&) {
        const Sums& mean = means[index(x, y)];
        own[index(x, y)].dark += along.at(x, y) * static_cast<double>(mean.count) < mean.grey ? 1 : 0;
    });
    const std::vector<Sums> totals = around(own, [](Sums& total, const Sums& block) {
        total.energy += block.energy;
        total.dark += block.dark;
        total.count += block.count;
    });
    analysis.skeleton = Plane<std::uint8_t>(analysis.width, analysis.height);
    for_each_pixel(analysis, on_finger, [&](int x, int y, const RidgeBlock& block) {
        const Sums& total = totals[index(x, y)];
        const float value = analysis.enhanced.at(x, y);
        bool ridge = value > 0;
        if (!ridge && block.reliability >= faint_ridge_reliability && 2 * total.dark < total.count &&
            value > -faint_ridge * std::sqrt(total.energy / std::max(1, total.count))) {
            ridge = along.at(x, y) < filters.mean_across(along, x, y, block);
        }
        analysis.skeleton.at(x, y) = ridge ? 1 : 0;
    });
}

// Fills the gaps of up to largest_pore pixels that ridge encloses on the finger: each stretch of
// valley (4-connected, as thinning keeps ridges 8-connected) is followed once, marked in the plane
// itself; one that reaches off the finger, marked there first, is open, not a gap.
void fill_pores(RidgeAnalysis& analysis)
{
    constexpr std::uint8_t valley = 0;
    constexpr std::uint8_t ridge = 1;
    constexpr std::uint8_t followed = 2;
    constexpr std::uint8_t off_finger = 3;
    Plane<std::uint8_t>& ridges = analysis.skeleton;
    for (int x = -1; x <= analysis.width; ++x) {
        ridges.at(x, -1) = off_finger;
        ridges.at(x, analysis.height) = off_finger;
    }
    for (int y = 0; y < analysis.height; ++y) {
        ridges.at(-1, y) = off_finger;
        ridges.at(analysis.width, y) = off_finger;
    }
    for_each_pixel(
        analysis, [](int, int, const RidgeBlock& block) { return !block.foreground; },
        [&ridges](int x, int y, const RidgeBlock&) { ridges.at(x, y) = off_finger; });
    const std::array<std::ptrdiff_t, 4> steps{1, -ridges.stride(), -1, ridges.stride()};
    std::uint8_t* const pixels = ridges.data();
    std::vector<std::ptrdiff_t> pending;
    std::vector<std::ptrdiff_t> gap;
    const auto on_finger = [](int, int, const RidgeBlock& block) { return block.foreground; };
    for_each_pixel(analysis, on_finger, [&](int x, int y, const RidgeBlock&) {
        const std::ptrdiff_t start = ridges.offset(x, y);
        if (pixels[start] != valley) {
            return;
        }
        pixels[start] = followed;
        pending.assign(1, start);
        gap.clear();
        bool enclosed = true;
        while (!pending.empty()) {
            const std::ptrdiff_t at = pending.back();
            pending.pop_back();
            // Only a stretch that may still be a gap is kept whole.
            if (gap.size() <= largest_pore) {
                gap.push_back(at);
            }
            for (const std::ptrdiff_t step : steps) {
                std::uint8_t& next = pixels[at + step];
                if (next == off_finger) {
                    enclosed = false;
                } else if (next == valley) {
                    next = followed;
                    pending.push_back(at + step);
                }
            }
        }
        if (enclosed && gap.size() <= largest_pore) {
            for (const std::ptrdiff_t at : gap) {
                pixels[at] = ridge;
            }
        }
    });
    for (int y = -1; y <= analysis.height; ++y) {
        for (int x = -1; x <= analysis.width; ++x) {
            ridges.at(x, y) = ridges.at(x, y) == ridge ? ridge : valley;
        }
    }
}

} // namespace

void enhance_ridges(RidgeAnalysis& analysis)
{
    const RidgeFilters filters(analysis);
    Plane<float> along(analysis.width, analysis.height);
    for_each_pixel(
        analysis, [&](int column, int row, const RidgeBlock&) { return near_foreground(analysis, column, row); },
        [&](int x, int y, const RidgeBlock& block) { along.at(x, y) = filters.along(analysis.grey, x, y, block); });
    // Nothing after this reads the grey levels: without them the planes to come keep the heap
    // within 2 MB at 320 x 480 (quality makes them again, analysis_grey).
    const std::vector<double> grey_energy = grey_energies(analysis);
    analysis.grey = {};
    analysis.enhanced = Plane<float>(analysis.width, analysis.height);
    for_each_pixel(
        analysis, [](int, int, const RidgeBlock& block) { return block.foreground; },
        [&](int x, int y, const RidgeBlock& block) {
            analysis.enhanced.at(x, y) = filters.ridges(along, x, y, block);
        });
    judge_blocks(analysis, grey_energy);
    peel_unreliable_rim(analysis);
    binarise_ridges(analysis, along, filters);
    fill_pores(analysis);
}

} // namespace VolarinHelper::Toolkit::detail
