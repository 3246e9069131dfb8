#include <VolarinHelper/Toolkit/Quality.hpp>

#include "checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace VolarinHelper::Toolkit {

namespace {

constexpr int block_size = 16;
// The structure tensor and the ridge profile look a little past the block, for enough ridges.
constexpr int window_margin = 4;
// The profile along the ridge normal: one bin per pixel of distance, both ways from the centre.
constexpr int profile_reach = 17; // half the window's diagonal
constexpr int profile_bins = 2 * profile_reach + 1;
// Ridge periods searched, in pixels at 500 ppi: 4 (very fine) to 16 (very coarse).
constexpr int period_steps = 25;
constexpr double shortest_period = 4.0;
constexpr double period_step = 0.5;

// A block with a finger on it: the sensor's own noise has a deviation of a few grey levels.
constexpr double finger_deviation = 9.0;
constexpr double finger_darkness = 150.0;

struct BlockFeatures {
    bool finger = false;
    double mean = 0;
    double coherence = 0;
    double amplitude = 0; // peak-to-peak of the ridge profile
    double noise = 0;     // deviation of the pixels from the profile
    double clarity = 0;
    double frequency = 0;
    double ridge_level = 0;
    double valley_level = 0;
    double score = 0;
};

// cos and sin of 2 pi d / period for every profile distance and searched period, made once.
struct PeriodTable {
    std::array<std::array<double, profile_bins>, period_steps> cos{};
    std::array<std::array<double, profile_bins>, period_steps> sin{};

    PeriodTable()
    {
        for (int p = 0; p < period_steps; ++p) {
            const double period = shortest_period + period_step * p;
            for (int d = 0; d < profile_bins; ++d) {
                const double phase = 2.0 * std::numbers::pi * (d - profile_reach) / period;
                cos[static_cast<std::size_t>(p)][static_cast<std::size_t>(d)] = std::cos(phase);
                sin[static_cast<std::size_t>(p)][static_cast<std::size_t>(d)] = std::sin(phase);
            }
        }
    }
};

const PeriodTable& period_table()
{
    static const PeriodTable table;
    return table;
}

class Analysis {
public:
    explicit Analysis(const Image& image) : m_image(image) {}

    [[nodiscard]] int pixel(int x, int y) const
    {
        return m_image.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_image.Width) +
                              static_cast<std::size_t>(x)];
    }

    BlockFeatures block(int column, int row) const
    {
        BlockFeatures features;
        const int x0 = column * block_size;
        const int y0 = row * block_size;
        double sum = 0;
        double sum_squares = 0;
        for (int y = y0; y < y0 + block_size; ++y) {
            for (int x = x0; x < x0 + block_size; ++x) {
                const double value = pixel(x, y);
                sum += value;
                sum_squares += value * value;
            }
        }
        constexpr double count = block_size * block_size;
        features.mean = sum / count;
        const double deviation = std::sqrt(std::max(0.0, sum_squares / count - features.mean * features.mean));
        features.finger = deviation > finger_deviation || features.mean < finger_darkness;
        if (features.finger) {
            ridges(x0, y0, features);
        }
        return features;
    }

private:
    // Orientation certainty from the gradient structure tensor over the window, then the grey
    // profile across the ridges: its swing, the pixels' spread about it and its dominant period.
    void ridges(int x0, int y0, BlockFeatures& features) const
    {
        const int left = std::max(1, x0 - window_margin);
        const int top = std::max(1, y0 - window_margin);
        const int right = std::min(m_image.Width - 1, x0 + block_size + window_margin);
        const int bottom = std::min(m_image.Height - 1, y0 + block_size + window_margin);
        double gxx = 0;
        double gyy = 0;
        double gxy = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const double gx = pixel(x + 1, y) - pixel(x - 1, y);
                const double gy = pixel(x, y + 1) - pixel(x, y - 1);
                gxx += gx * gx;
                gyy += gy * gy;
                gxy += gx * gy;
            }
        }
        const double energy = gxx + gyy;
        if (energy <= 0) {
            return;
        }
        features.coherence = std::sqrt((gxx - gyy) * (gxx - gyy) + 4.0 * gxy * gxy) / energy;
        // The dominant gradient points across the ridges.
        const double normal = 0.5 * std::atan2(2.0 * gxy, gxx - gyy);
        const double nx = std::cos(normal);
        const double ny = std::sin(normal);

        std::array<double, profile_bins> sums{};
        std::array<int, profile_bins> counts{};
        const double cx = x0 + block_size * 0.5;
        const double cy = y0 + block_size * 0.5;
        const auto bin_of = [&](int x, int y) {
            const double distance = (x + 0.5 - cx) * nx + (y + 0.5 - cy) * ny;
            return static_cast<std::size_t>(
                std::clamp(static_cast<int>(std::lround(distance)) + profile_reach, 0, profile_bins - 1));
        };
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const std::size_t bin = bin_of(x, y);
                sums[bin] += pixel(x, y);
                ++counts[bin];
            }
        }
        std::array<double, profile_bins> profile{};
        double profile_sum = 0;
        int used = 0;
        double low = 255;
        double high = 0;
        for (std::size_t bin = 0; bin < profile.size(); ++bin) {
            // The window's corners give a bin too few pixels to trust.
            if (counts[bin] >= 4) {
                profile[bin] = sums[bin] / counts[bin];
                profile_sum += profile[bin];
                ++used;
            }
        }
        if (used < 8) {
            return;
        }
        const double profile_mean = profile_sum / used;
        double profile_squares = 0;
        for (std::size_t bin = 0; bin < profile.size(); ++bin) {
            if (counts[bin] >= 4) {
                low = std::min(low, profile[bin]);
                high = std::max(high, profile[bin]);
                profile_squares += (profile[bin] - profile_mean) * (profile[bin] - profile_mean);
            } else {
                profile[bin] = profile_mean;
            }
        }
        // A sinusoid's peak-to-peak swing is 2 sqrt(2) times its deviation; steadier than max - min.
        features.amplitude = 2.0 * std::numbers::sqrt2 * std::sqrt(profile_squares / used);
        features.ridge_level = profile_mean - features.amplitude * 0.5;
        features.valley_level = profile_mean + features.amplitude * 0.5;

        double residual = 0;
        int pixels = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const std::size_t bin = bin_of(x, y);
                if (counts[bin] >= 4) {
                    const double difference = pixel(x, y) - profile[bin];
                    residual += difference * difference;
                    ++pixels;
                }
            }
        }
        features.noise = std::sqrt(residual / std::max(1, pixels));
        const double signal = features.amplitude * features.amplitude;
        const double disturbance = 4.0 * features.noise * features.noise;
        features.clarity = signal / (signal + disturbance + 1e-9);

        // The dominant ridge period: the strongest component of the profile in the searched band.
        const PeriodTable& table = period_table();
        double best_power = 0;
        int best_period = -1;
        for (int p = 0; p < period_steps; ++p) {
            double re = 0;
            double im = 0;
            for (std::size_t bin = 0; bin < profile.size(); ++bin) {
                const double value = profile[bin] - profile_mean;
                re += value * table.cos[static_cast<std::size_t>(p)][bin];
                im += value * table.sin[static_cast<std::size_t>(p)][bin];
            }
            const double power = re * re + im * im;
            if (power > best_power) {
                best_power = power;
                best_period = p;
            }
        }
        if (best_period >= 0) {
            features.frequency = 1.0 / (shortest_period + period_step * best_period);
        }
    }

    const Image& m_image;
};

// How plausible a ridge frequency is at 500 ppi: ridges lie 7 to 12 pixels apart on most fingers.
double frequency_weight(double frequency)
{
    if (frequency <= 0) {
        return 0;
    }
    const double period = 1.0 / frequency;
    if (period < 5.0) {
        return std::max(0.0, (period - 4.0));
    }
    if (period > 14.0) {
        return std::max(0.0, 1.0 - (period - 14.0) / 2.0);
    }
    return 1.0;
}

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Less than this share of blocks with a finger is an empty sensor with a smudge or noise on it.
constexpr double min_contact_area = 0.05;

// The finger as a whole, from its interior blocks: those whose four neighbours lie on the
// finger too, since at the contact's edge the ridges fade as the finger curves away.
struct Summary {
    double coherence = 0;
    double clarity = 0;
    double amplitude = 0;
    double reference_amplitude = 0; // of the clearest ridges
    double frequency = 0;
    double ridge_level = 0;
    double valley_level = 0;
    double faint_share = 0; // interior blocks whose ridges swing under half the clearest
    double centre_x = 0;    // the finger's centre, in shares of the picture from its centre
    double centre_y = 0;
};

Summary summarise(const std::vector<BlockFeatures>& features, std::size_t columns)
{
    const std::size_t rows = features.size() / columns;
    std::vector<double> amplitudes;
    std::vector<double> frequencies;
    std::vector<double> ridges;
    std::vector<double> valleys;
    Summary summary;
    double clarity_sum = 0;
    double coherence_sum = 0;
    double finger_sum = 0;
    double sum_x = 0;
    double sum_y = 0;
    const auto on_finger = [&](std::size_t column, std::size_t row) {
        return column < columns && row < rows && features[row * columns + column].finger;
    };
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            const BlockFeatures& block = features[row * columns + column];
            if (!block.finger) {
                continue;
            }
            finger_sum += 1;
            sum_x += static_cast<double>(column) + 0.5;
            sum_y += static_cast<double>(row) + 0.5;
            const bool interior = on_finger(column - 1, row) && on_finger(column + 1, row) &&
                                  on_finger(column, row - 1) && on_finger(column, row + 1);
            if (!interior) {
                continue;
            }
            amplitudes.push_back(block.amplitude);
            clarity_sum += block.clarity;
            coherence_sum += block.coherence;
            ridges.push_back(block.ridge_level);
            valleys.push_back(block.valley_level);
            if (block.frequency > 0) {
                frequencies.push_back(block.frequency);
            }
        }
    }
    summary.centre_x = sum_x / finger_sum / static_cast<double>(columns) - 0.5;
    summary.centre_y = sum_y / finger_sum / static_cast<double>(rows) - 0.5;
    if (amplitudes.empty()) {
        return summary;
    }
    const auto interior = static_cast<double>(amplitudes.size());
    summary.clarity = clarity_sum / interior;
    summary.coherence = coherence_sum / interior;
    summary.frequency = median(frequencies);
    summary.ridge_level = median(ridges);
    summary.valley_level = median(valleys);
    double amplitude_sum = 0;
    for (const double amplitude : amplitudes) {
        amplitude_sum += amplitude;
    }
    summary.amplitude = amplitude_sum / interior;
    std::vector<double> sorted = amplitudes;
    std::sort(sorted.begin(), sorted.end());
    summary.reference_amplitude = sorted[static_cast<std::size_t>(0.8 * (interior - 1))];
    const auto faint = std::count_if(amplitudes.begin(), amplitudes.end(),
                                     [&](double amplitude) { return amplitude < 0.5 * summary.reference_amplitude; });
    summary.faint_share = static_cast<double>(faint) / interior;
    return summary;
}

QualityFeedback feedback_of(const Quality& quality, const Summary& summary)
{
    QualityFeedback feedback = QualityFeedback::None;
    if (std::hypot(summary.centre_x, summary.centre_y) > 0.16) {
        feedback |= QualityFeedback::OffCentre;
    } else if (quality.ContactArea < 0.3) {
        feedback |= QualityFeedback::PressHarder;
    }
    const bool dry = summary.clarity < 0.65;
    if (dry) {
        feedback |= QualityFeedback::Dry;
    } else if (summary.faint_share > 0.07 || summary.coherence < 0.7) {
        feedback |= QualityFeedback::Smudged;
    }
    if (summary.valley_level < 150.0) {
        feedback |= QualityFeedback::TooDark;
    } else if (summary.ridge_level > 150.0 && !dry) {
        // Broken ridges look light too; more exposure would not mend them.
        feedback |= QualityFeedback::TooLight;
    }
    return feedback;
}

} // namespace

std::string DescribeFeedback(QualityFeedback feedback)
{
    static constexpr std::array<std::pair<QualityFeedback, const char*>, 7> words{{
        {QualityFeedback::NoFinger, "no finger"},
        {QualityFeedback::OffCentre, "off centre"},
        {QualityFeedback::PressHarder, "press harder"},
        {QualityFeedback::TooDark, "too dark"},
        {QualityFeedback::TooLight, "too light"},
        {QualityFeedback::Smudged, "smudged"},
        {QualityFeedback::Dry, "dry"},
    }};
    std::string text;
    for (const auto& [flag, word] : words) {
        if (HasFeedback(feedback, flag)) {
            text += text.empty() ? "" : ", ";
            text += word;
        }
    }
    return text.empty() ? "good" : text;
}

Quality AssessQuality(const Image& image)
{
    detail::check_pixels(image);
    Quality quality;
    quality.BlockSize = block_size;
    quality.BlockColumns = image.Width / block_size;
    quality.BlockRows = image.Height / block_size;
    const auto columns = static_cast<std::size_t>(quality.BlockColumns);
    const auto blocks = columns * static_cast<std::size_t>(quality.BlockRows);
    quality.BlockScores.assign(blocks, 0);
    quality.Feedback = QualityFeedback::NoFinger;
    if (blocks == 0) {
        return quality;
    }

    const Analysis analysis(image);
    std::vector<BlockFeatures> features(blocks);
    std::size_t finger_blocks = 0;
    for (std::size_t index = 0; index < blocks; ++index) {
        features[index] = analysis.block(static_cast<int>(index % columns), static_cast<int>(index / columns));
        finger_blocks += features[index].finger ? 1 : 0;
    }
    quality.ContactArea = static_cast<double>(finger_blocks) / static_cast<double>(blocks);
    if (quality.ContactArea < min_contact_area) {
        return quality;
    }
    const Summary summary = summarise(features, columns);
    quality.OrientationCertainty = summary.coherence;
    quality.RidgeClarity = summary.clarity;
    quality.Contrast = clamp01(summary.amplitude / 255.0);
    quality.RidgeFrequency = summary.frequency;

    // Each block against the clearest ridges of the same finger, so that a smear or a blot shows
    // whatever the exposure.
    double score_sum = 0;
    for (std::size_t index = 0; index < blocks; ++index) {
        const BlockFeatures& block = features[index];
        if (!block.finger) {
            continue;
        }
        const double modulation = clamp01(block.amplitude / (0.6 * summary.reference_amplitude));
        const double score = 100.0 * clamp01((block.clarity - 0.3) / 0.5) * std::sqrt(block.coherence) *
                             frequency_weight(block.frequency) * modulation;
        quality.BlockScores[index] = static_cast<std::uint8_t>(std::lround(std::clamp(score, 1.0, 100.0)));
        score_sum += score;
    }

    quality.Feedback = feedback_of(quality, summary);
    // Light and dark pictures still match, but less reliably than a well exposed one.
    const double exposure_weight = 0.75 + 0.25 * clamp01((summary.valley_level - 100.0) / 100.0) -
                                   0.25 * clamp01((summary.ridge_level - 140.0) / 60.0);
    const double area_weight = clamp01((quality.ContactArea - 0.1) / 0.35);
    // Blots and smears inside the contact hide minutiae beyond what their own blocks lose.
    const double smudge_weight = 1.0 - clamp01(1.5 * summary.faint_share);
    const double score = score_sum / static_cast<double>(finger_blocks) * area_weight * exposure_weight * smudge_weight;
    quality.Score = static_cast<std::int32_t>(std::lround(std::clamp(score, 0.0, 100.0)));
    return quality;
}

Image QualityMap(const Quality& quality, std::int32_t width, std::int32_t height)
{
    if (width < 0) {
        throw ArgumentOutOfRangeException("width");
    }
    if (height < 0) {
        throw ArgumentOutOfRangeException("height");
    }
    const auto row_length = static_cast<std::size_t>(width);
    Image map{width, height, NominalResolutionPpi, ByteArray(row_length * static_cast<std::size_t>(height), 0)};
    if (quality.BlockSize <= 0 || quality.BlockColumns <= 0 ||
        quality.BlockScores.size() <
            static_cast<std::size_t>(quality.BlockColumns) * static_cast<std::size_t>(std::max(0, quality.BlockRows))) {
        return map;
    }
    const auto covered = static_cast<std::size_t>(
        std::min<std::int64_t>(width, static_cast<std::int64_t>(quality.BlockColumns) * quality.BlockSize));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t row = y / quality.BlockSize;
        if (row >= quality.BlockRows) {
            break;
        }
        auto* const out = map.Pixels.data() + static_cast<std::size_t>(y) * row_length;
        if (y % quality.BlockSize != 0) {
            // Every row of a block row is the same.
            std::copy_n(out - row_length, covered, out);
            continue;
        }
        const auto* const scores =
            quality.BlockScores.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(quality.BlockColumns);
        for (std::size_t x = 0; x < covered; ++x) {
            out[x] =
                static_cast<std::uint8_t>((scores[x / static_cast<std::size_t>(quality.BlockSize)] * 255 + 50) / 100);
        }
    }
    return map;
}

} // namespace VolarinHelper::Toolkit
