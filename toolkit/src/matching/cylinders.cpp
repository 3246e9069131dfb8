#include "matching/cylinders.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

// Every x86-64 processor since 2008 counts a word's bits in one instruction, and those with
// AVX-512's bit count (since 2019) eight words in one, but the baseline Debian builds for assumes
// neither: the search for similar pairs is built for each, with what it calls inlined, and chosen
// by the processor at the first comparison. 64-bit builds choose, for Linux and Windows alike;
// 32-bit ones keep the baseline's, which their tests so cover.
#if defined(__x86_64__) && (defined(__ELF__) || defined(_WIN64))
#include <immintrin.h>
#define VOLARINHELPER_COUNTS_WORDS __attribute__((target("popcnt"), flatten))
#define VOLARINHELPER_COUNTS_REGISTERS __attribute__((target("popcnt,avx512f,avx512vl,avx512vpopcntdq"), flatten))
#endif

namespace VolarinHelper::Toolkit::detail {

namespace {

constexpr double pi = std::numbers::pi;

// The published parameters of MCC at 500 ppi.
constexpr double radius = 70;                                 // R
constexpr double cell_width = 2 * radius / cylinder_side;     // ΔS
constexpr double section_height = 2 * pi / cylinder_sections; // ΔD
constexpr double sigma_spatial = 28.0 / 3;                    // σS
constexpr double sigma_directional = 2 * pi / 9;              // σD
constexpr double cell_threshold = 0.01;                       // μΨ, a cell's bit is set from here
constexpr double hull_margin = 50;                            // Ω, how far the finger reaches past its minutiae
constexpr double least_valid_share = 0.75;                    // minVC
constexpr int least_neighbours = 2;                           // minM
constexpr double least_common_share = 0.6;                    // minME
constexpr double most_turn = pi / 2;                          // δθ

constexpr double analysis_ppi = 500;

struct Point {
    double x = 0;
    double y = 0;
};

double cross(Point origin, Point a, Point b)
{
    return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

// Andrew's monotone chain, counter-clockwise; fewer than three points come back as they are.
std::vector<Point> convex_hull(std::vector<Point> points)
{
    std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end(), [](Point a, Point b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3) {
        return points;
    }
    std::vector<Point> hull(2 * points.size());
    std::size_t size = 0;
    for (const Point point : points) {
        while (size >= 2 && cross(hull[size - 2], hull[size - 1], point) <= 0) {
            --size;
        }
        hull[size++] = point;
    }
    const std::size_t lower = size + 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (size >= lower && cross(hull[size - 2], hull[size - 1], points[i]) <= 0) {
            --size;
        }
        hull[size++] = points[i];
    }
    hull.resize(size - 1);
    return hull;
}

// Whether hypot(dx, dy) <= limit. hypot was a large part of a cylinder's cost, so it is taken only
// where the squared length, a few units in the last place off, leaves the answer in doubt.
bool within(double dx, double dy, double limit)
{
    constexpr double doubt = 1e-9;
    const double squared = dx * dx + dy * dy;
    const double bound = limit * limit;
    if (squared < bound * (1 - doubt)) {
        return true;
    }
    if (squared > bound * (1 + doubt)) {
        return false;
    }
    return std::hypot(dx, dy) <= limit;
}

bool near_segment(Point point, Point a, Point b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    const double t = length == 0 ? 0 : std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / length, 0.0, 1.0);
    return within(point.x - a.x - t * dx, point.y - a.y - t * dy, hull_margin);
}

// Whether a point lies within hull_margin of the minutiae's convex hull.
bool on_finger(Point point, const std::vector<Point>& hull)
{
    const auto next = [&hull](std::size_t i) { return i + 1 == hull.size() ? 0 : i + 1; };
    if (hull.size() >= 3) {
        bool inside = true;
        for (std::size_t i = 0; i < hull.size() && inside; ++i) {
            inside = cross(hull[i], hull[next(i)], point) >= 0;
        }
        if (inside) {
            return true;
        }
    }
    for (std::size_t i = 0; i < hull.size(); ++i) {
        if (near_segment(point, hull[i], hull[next(i)])) {
            return true;
        }
    }
    return false;
}

// The angle in -π..π. Within a turn or two of that, as every angle here is, one addition or
// subtraction of 2π gives what fmod does, exactly, at a fraction of its cost.
double normalized_angle(double angle)
{
    angle += pi;
    if (angle >= 2 * pi && angle < 4 * pi) {
        angle -= 2 * pi;
    } else if (angle <= -2 * pi && angle > -4 * pi) {
        angle += 2 * pi;
    } else if (!(std::abs(angle) < 2 * pi)) {
        angle = std::fmod(angle, 2 * pi);
    }
    return (angle < 0 ? angle + 2 * pi : angle) - pi;
}

// The cells whose centres lie within the radius, the same in every cylinder.
struct Grid {
    std::array<bool, cylinder_cells> in_radius{};
    int cells_in_radius = 0;
    int least_common_cells = 0; // The fewest valid cells two cylinders share to compare: minME of them.
    // The square roots of every count of bits, looked up: taking three a pair cost a good part of it.
    std::array<double, cylinder_cells * cylinder_sections + 1> square_roots{};

    Grid()
    {
        for (int i = 0; i < cylinder_side; ++i) {
            for (int j = 0; j < cylinder_side; ++j) {
                const double u = (j - (cylinder_side - 1) / 2.0) * cell_width;
                const double v = (i - (cylinder_side - 1) / 2.0) * cell_width;
                const bool inside = std::hypot(u, v) <= radius;
                in_radius[static_cast<std::size_t>(i) * cylinder_side + static_cast<std::size_t>(j)] = inside;
                cells_in_radius += inside ? 1 : 0;
            }
        }
        while (least_common_cells < least_common_share * cells_in_radius) {
            ++least_common_cells;
        }
        for (std::size_t count = 0; count < square_roots.size(); ++count) {
            square_roots[count] = std::sqrt(static_cast<double>(count));
        }
    }
};

const Grid& grid()
{
    static const Grid instance;
    return instance;
}

// The share of a Gaussian of deviation σD that falls in one section, centred `offset` from it.
double directional_contribution(double offset)
{
    const double scale = 1 / (sigma_directional * std::numbers::sqrt2);
    return 0.5 * (std::erf((offset + section_height / 2) * scale) - std::erf((offset - section_height / 2) * scale));
}

struct Neighbour {
    Point point;
    std::array<double, cylinder_sections> weight{}; // Per section: the directional contribution.
};

bool make_cylinder(Cylinder& cylinder, std::size_t index, const std::vector<Point>& points,
                   const std::vector<double>& angles, const std::vector<Point>& hull)
{
    const Point centre = points[index];
    const double angle = angles[index];
    std::vector<Neighbour> neighbours;
    for (std::size_t other = 0; other < points.size(); ++other) {
        if (other == index ||
            !within(points[other].x - centre.x, points[other].y - centre.y, radius + 3 * sigma_spatial)) {
            continue;
        }
        Neighbour neighbour{points[other], {}};
        const double turn = normalized_angle(angle - angles[other]);
        for (int k = 0; k < cylinder_sections; ++k) {
            const double section = -pi + (k + 0.5) * section_height;
            neighbour.weight[static_cast<std::size_t>(k)] = directional_contribution(normalized_angle(section - turn));
        }
        neighbours.push_back(neighbour);
    }
    if (static_cast<int>(neighbours.size()) < least_neighbours) {
        return false;
    }

    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    const double gauss = 1 / (sigma_spatial * std::sqrt(2 * pi));
    const Grid& cells = grid();
    int valid = 0;
    for (int i = 0; i < cylinder_side; ++i) {
        for (int j = 0; j < cylinder_side; ++j) {
            const int cell = i * cylinder_side + j;
            if (!cells.in_radius[static_cast<std::size_t>(cell)]) {
                continue;
            }
            const double u = (j - (cylinder_side - 1) / 2.0) * cell_width;
            const double v = (i - (cylinder_side - 1) / 2.0) * cell_width;
            const Point at{centre.x + u * cosine - v * sine, centre.y + u * sine + v * cosine};
            if (!on_finger(at, hull)) {
                continue;
            }
            ++valid;
            const auto word = static_cast<std::size_t>(cell / 64);
            const std::uint64_t bit = std::uint64_t{1} << (cell % 64);
            cylinder.validity[word] |= bit;
            std::array<double, cylinder_sections> sums{};
            for (const Neighbour& neighbour : neighbours) {
                const double dx = neighbour.point.x - at.x;
                const double dy = neighbour.point.y - at.y;
                const double squared = dx * dx + dy * dy;
                if (squared > 9 * sigma_spatial * sigma_spatial) {
                    continue;
                }
                const double spatial = gauss * std::exp(-squared / (2 * sigma_spatial * sigma_spatial));
                for (std::size_t k = 0; k < sums.size(); ++k) {
                    sums[k] += spatial * neighbour.weight[k];
                }
            }
            for (std::size_t k = 0; k < sums.size(); ++k) {
                if (sums[k] >= cell_threshold) {
                    cylinder.bits[k * cylinder_words_per_section + word] |= bit;
                }
            }
        }
    }
    cylinder.valid_cells = static_cast<std::uint16_t>(valid);
    int ones = 0;
    for (const std::uint64_t word : cylinder.bits) {
        ones += std::popcount(word);
    }
    cylinder.ones = static_cast<std::uint16_t>(ones);
    return valid >= least_valid_share * cells.cells_in_radius;
}

// Whether two directions, each 0 to 2π, lie within δθ of each other. The lesser of the two ways
// round is the one past π, without a branch that would be guessed wrong half the time.
bool comparable_directions(float a, float b)
{
    const float turn = std::abs(a - b);
    return std::min(turn, static_cast<float>(2 * pi) - turn) <= static_cast<float>(most_turn);
}

// The set bits of a cylinder in `cells`, some of its valid cells, skipping words of none.
int ones_within(const Cylinder& cylinder, const std::array<std::uint64_t, cylinder_words_per_section>& cells)
{
    int ones = 0;
    for (std::size_t word = 0; word < cells.size(); ++word) {
        if (cells[word] == 0) {
            continue;
        }
        for (std::size_t section = 0; section < cylinder_sections; ++section) {
            ones += std::popcount(cylinder.bits[section * cylinder_words_per_section + word] & cells[word]);
        }
    }
    return ones;
}

// Γ of the bit variant, 1 - |a xor b| / (|a| + |b|) over the cells valid in both (|x| the square
// root of x's count of set bits), from each cylinder's ones in those cells and the ones they have
// in common: the differing bits are the two counts less twice the common ones.
double similarity_of(int ones_a, int ones_b, int both, const Grid& cells)
{
    const int differing = ones_a + ones_b - 2 * both;
    const auto root = [&cells](int count) { return cells.square_roots[static_cast<std::size_t>(count)]; };
    const double norms = root(ones_a) + root(ones_b);
    return norms == 0 ? 0 : 1 - root(differing) / norms;
}

// Γ of two cylinders, or 0 when they share too few cells. As a cylinder's bits lie in its valid
// cells, its ones in the common cells are all its ones less those in cells the other lacks,
// counted over the words of such cells alone.
double local_similarity(const Cylinder& a, const Cylinder& b, const Grid& cells)
{
    std::array<std::uint64_t, cylinder_words_per_section> only_a{};
    std::array<std::uint64_t, cylinder_words_per_section> only_b{};
    int common_cells = 0;
    for (std::size_t word = 0; word < only_a.size(); ++word) {
        common_cells += std::popcount(a.validity[word] & b.validity[word]);
        only_a[word] = a.validity[word] & ~b.validity[word];
        only_b[word] = b.validity[word] & ~a.validity[word];
    }
    if (common_cells < cells.least_common_cells) {
        return 0;
    }
    int both = 0;
#pragma GCC unroll 24
    for (std::size_t word = 0; word < a.bits.size(); ++word) {
        both += std::popcount(a.bits[word] & b.bits[word]);
    }
    return similarity_of(a.ones - ones_within(a, only_a), b.ones - ones_within(b, only_b), both, cells);
}

#ifdef VOLARINHELPER_COUNTS_REGISTERS
// local_similarity() eight words at a time: a cylinder's bits are three registers, and its four
// words of validity, twice over, cover two sections' cells in one.
static_assert(cylinder_words_per_section * 2 == 8 && cylinder_words_per_section * cylinder_sections % 8 == 0);

// The sum of a register's eight counts. (GCC 12's own reduction and broadcast warn of an unset
// operand, as their masked forms do not.)
VOLARINHELPER_COUNTS_REGISTERS int sum_of_lanes(__m512i counts)
{
    const __m256i quarters = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xFF, counts, 0),
                                              _mm512_maskz_extracti64x4_epi64(0xFF, counts, 1));
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1));
    return static_cast<int>(_mm_cvtsi128_si64(_mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves))));
}

// Four words of validity twice over, to meet two sections' bits.
VOLARINHELPER_COUNTS_REGISTERS __m512i validity_of(const Cylinder& cylinder)
{
    return _mm512_maskz_broadcast_i64x4(0xFF,
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cylinder.validity.data())));
}

VOLARINHELPER_COUNTS_REGISTERS double wide_local_similarity(const Cylinder& a, const Cylinder& b, const Grid& cells)
{
    int common_cells = 0;
    for (std::size_t word = 0; word < a.validity.size(); ++word) {
        common_cells += std::popcount(a.validity[word] & b.validity[word]);
    }
    if (common_cells < cells.least_common_cells) {
        return 0;
    }
    const __m512i valid_a = validity_of(a);
    const __m512i valid_b = validity_of(b);
    __m512i both = _mm512_setzero_si512();
    __m512i ones_a = _mm512_setzero_si512();
    __m512i ones_b = _mm512_setzero_si512();
    for (std::size_t word = 0; word < a.bits.size(); word += 8) {
        const __m512i bits_a = _mm512_loadu_si512(&a.bits[word]);
        const __m512i bits_b = _mm512_loadu_si512(&b.bits[word]);
        both = _mm512_add_epi64(both, _mm512_popcnt_epi64(_mm512_and_si512(bits_a, bits_b)));
        ones_a = _mm512_add_epi64(ones_a, _mm512_popcnt_epi64(_mm512_and_si512(bits_a, valid_b)));
        ones_b = _mm512_add_epi64(ones_b, _mm512_popcnt_epi64(_mm512_and_si512(bits_b, valid_a)));
    }
    return similarity_of(sum_of_lanes(ones_a), sum_of_lanes(ones_b), sum_of_lanes(both), cells);
}
#endif

struct Pair {
    float similarity;
    std::uint16_t probe;
    std::uint16_t candidate;
};

static_assert(most_cylinders <= 64, "a cylinder's comparable partners are one 64-bit mask");
constexpr std::size_t most_pairs = most_cylinders * most_cylinders;

// Every pair of cylinders with a similarity above 0, by probe and then candidate index. Those
// that point too far apart are skipped before any bit is counted, through a mask of each probe
// cylinder's comparable partners, as a branch per pair on the direction would be guessed wrong
// half the time.
template <typename Similarity>
std::size_t similar_pairs_by(const std::vector<Cylinder>& a, const std::vector<Cylinder>& b,
                             std::array<Pair, most_pairs>& pairs, Similarity similarity)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t comparable = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            comparable |= std::uint64_t{comparable_directions(a[i].angle, b[j].angle)} << j;
        }
        for (; comparable != 0; comparable &= comparable - 1) {
            const auto j = static_cast<std::size_t>(std::countr_zero(comparable));
            const double value = similarity(a[i], b[j]);
            if (value > 0) {
                pairs[count++] = {static_cast<float>(value), static_cast<std::uint16_t>(i),
                                  static_cast<std::uint16_t>(j)};
            }
        }
    }
    return count;
}

std::size_t plain_similar_pairs(const std::vector<Cylinder>& a, const std::vector<Cylinder>& b,
                                std::array<Pair, most_pairs>& pairs, const Grid& cells)
{
    return similar_pairs_by(a, b, pairs,
                            [&cells](const Cylinder& x, const Cylinder& y) { return local_similarity(x, y, cells); });
}

#ifdef VOLARINHELPER_COUNTS_REGISTERS
VOLARINHELPER_COUNTS_WORDS std::size_t word_similar_pairs(const std::vector<Cylinder>& a,
                                                          const std::vector<Cylinder>& b,
                                                          std::array<Pair, most_pairs>& pairs, const Grid& cells)
{
    return plain_similar_pairs(a, b, pairs, cells);
}

VOLARINHELPER_COUNTS_REGISTERS std::size_t register_similar_pairs(const std::vector<Cylinder>& a,
                                                                  const std::vector<Cylinder>& b,
                                                                  std::array<Pair, most_pairs>& pairs,
                                                                  const Grid& cells)
{
    return similar_pairs_by(
        a, b, pairs, [&cells](const Cylinder& x, const Cylinder& y) { return wide_local_similarity(x, y, cells); });
}
#endif

std::size_t similar_pairs(const std::vector<Cylinder>& a, const std::vector<Cylinder>& b,
                          std::array<Pair, most_pairs>& pairs)
{
    const Grid& cells = grid();
#ifdef VOLARINHELPER_COUNTS_REGISTERS
    using Search = std::size_t (*)(const std::vector<Cylinder>&, const std::vector<Cylinder>&,
                                   std::array<Pair, most_pairs>&, const Grid&);
    static const Search search = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512vl")) {
            return &register_similar_pairs;
        }
        return __builtin_cpu_supports("popcnt") ? &word_similar_pairs : &plain_similar_pairs;
    }();
    return search(a, b, pairs, cells);
#else
    return plain_similar_pairs(a, b, pairs, cells);
#endif
}

double square(float value)
{
    return static_cast<double>(value) * value;
}

// Z of the consolidation: a sigmoid that falls from 1 to 0 around `middle`.
double sigmoid(double value, double middle, double steepness)
{
    return 1 / (1 + std::exp(-steepness * (value - middle)));
}

// The published parameters of the consolidation (LSS-R), but for μ1ρ.
constexpr int relaxation_rounds = 5;      // nrel
constexpr double relaxation_weight = 0.5; // wR
// μ1ρ: the published 5 pixels is too strict for skin stretched by a ridge period or more, as
// hard impressions of the simulator are and real ones may be.
constexpr double distance_middle = 12;
constexpr double distance_steepness = -8.0 / 5; // τ1ρ
constexpr double angle_middle = pi / 12;        // μ2ρ, μ3ρ
constexpr double angle_steepness = -30;         // τ2ρ, τ3ρ
// Beyond this difference of distances two pairs' compatibility is under 1e-4, taken as none.
// The relaxation weighs every pair against every other: this many of the best pairs are enough
// for a score, and bound its cost.
constexpr std::size_t most_relaxed_pairs = 24;
constexpr double incompatible_distance = distance_middle + 6;

// How well two pairs agree: the same distance, the same turn between their minutiae and the
// same direction from one to the other.
double compatibility(const Cylinder& a1, const Cylinder& b1, const Cylinder& a2, const Cylinder& b2)
{
    const double distance_a = std::sqrt(square(a2.x - a1.x) + square(a2.y - a1.y));
    const double distance_b = std::sqrt(square(b2.x - b1.x) + square(b2.y - b1.y));
    const double distance_difference = std::abs(distance_a - distance_b);
    if (distance_difference > incompatible_distance) {
        return 0;
    }
    const double turn_a = normalized_angle(a1.angle - a2.angle);
    const double turn_b = normalized_angle(b1.angle - b2.angle);
    const double radial_a = normalized_angle(a1.angle - std::atan2(a2.y - a1.y, a2.x - a1.x));
    const double radial_b = normalized_angle(b1.angle - std::atan2(b2.y - b1.y, b2.x - b1.x));
    return sigmoid(distance_difference, distance_middle, distance_steepness) *
           sigmoid(std::abs(normalized_angle(turn_a - turn_b)), angle_middle, angle_steepness) *
           sigmoid(std::abs(normalized_angle(radial_a - radial_b)), angle_middle, angle_steepness);
}

} // namespace

Cylinders make_cylinders(const Template& view)
{
    Cylinders result;
    if (view.Minutiae.empty() || view.ResolutionPpi <= 0) {
        return result;
    }
    const double scale = analysis_ppi / view.ResolutionPpi;
    std::vector<Point> points;
    std::vector<double> angles;
    points.reserve(view.Minutiae.size());
    angles.reserve(view.Minutiae.size());
    for (const Minutia& minutia : view.Minutiae) {
        points.push_back({minutia.X * scale, -minutia.Y * scale});
        angles.push_back(std::fmod(std::fmod(minutia.Angle, 360.0) + 360.0, 360.0) * pi / 180);
    }
    const std::vector<Point> hull = convex_hull(points);

    // The most reliable minutiae first, so that a cap keeps those.
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&view](std::size_t a, std::size_t b) {
        return view.Minutiae[a].Quality > view.Minutiae[b].Quality;
    });
    for (const std::size_t index : order) {
        if (result.cylinders.size() == most_cylinders) {
            break;
        }
        Cylinder cylinder;
        cylinder.x = static_cast<float>(points[index].x);
        cylinder.y = static_cast<float>(points[index].y);
        cylinder.angle = static_cast<float>(angles[index]);
        if (make_cylinder(cylinder, index, points, angles, hull)) {
            result.cylinders.push_back(cylinder);
        }
    }
    result.cylinders.shrink_to_fit();
    return result;
}

double compare_cylinders(const Cylinders& probe, const Cylinders& candidate)
{
    const auto& a = probe.cylinders;
    const auto& b = candidate.cylinders;
    if (a.empty() || b.empty()) {
        return 0;
    }
    // On the stack and left unset but for the pairs found, so that a comparison allocates nothing.
    std::array<Pair, most_pairs> pairs;
    const std::size_t found = similar_pairs(a, b, pairs);
    if (found == 0) {
        return 0;
    }

    // The best pairs with no minutia used twice, from the strongest down.
    const std::size_t wanted = std::min({a.size(), b.size(), most_relaxed_pairs});
    const std::size_t considered = std::min(found, 4 * wanted);
    const auto stronger = [](const Pair& left, const Pair& right) { return left.similarity > right.similarity; };
    const auto end = pairs.begin() + static_cast<std::ptrdiff_t>(considered);
    std::nth_element(pairs.begin(), end - 1, pairs.begin() + static_cast<std::ptrdiff_t>(found), stronger);
    std::sort(pairs.begin(), end, stronger);
    std::uint64_t probe_used = 0;
    std::uint64_t candidate_used = 0;
    std::array<Pair, most_relaxed_pairs> chosen;
    std::size_t count = 0;
    for (std::size_t p = 0; p < considered && count < wanted; ++p) {
        const std::uint64_t probe_bit = std::uint64_t{1} << pairs[p].probe;
        const std::uint64_t candidate_bit = std::uint64_t{1} << pairs[p].candidate;
        if ((probe_used & probe_bit) == 0 && (candidate_used & candidate_bit) == 0) {
            probe_used |= probe_bit;
            candidate_used |= candidate_bit;
            chosen[count++] = pairs[p];
        }
    }

    // Relaxation: each pair's similarity moves towards that of the pairs it agrees with.
    std::array<double, most_relaxed_pairs * most_relaxed_pairs> rho;
    for (std::size_t t = 0; t < count; ++t) {
        rho[t * count + t] = 0;
        for (std::size_t k = t + 1; k < count; ++k) {
            const double value =
                compatibility(a[chosen[t].probe], b[chosen[t].candidate], a[chosen[k].probe], b[chosen[k].candidate]);
            rho[t * count + k] = value;
            rho[k * count + t] = value;
        }
    }
    std::array<double, most_relaxed_pairs> lambda{};
    for (std::size_t t = 0; t < count; ++t) {
        lambda[t] = chosen[t].similarity;
    }
    std::array<double, most_relaxed_pairs> next{};
    for (int round = 0; round < relaxation_rounds && count > 1; ++round) {
        for (std::size_t t = 0; t < count; ++t) {
            double support = 0;
            for (std::size_t k = 0; k < count; ++k) {
                support += rho[t * count + k] * lambda[k];
            }
            next[t] =
                relaxation_weight * lambda[t] + (1 - relaxation_weight) * support / static_cast<double>(count - 1);
        }
        lambda.swap(next);
    }

    // The score: the relaxed similarities summed, over the geometric mean of the cylinder
    // counts. MCC's mean of the few best pairs lets two small impostor templates score as high as
    // a genuine pair; a sum over every pair that kept its similarity does not.
    double sum = 0;
    for (std::size_t t = 0; t < count; ++t) {
        sum += lambda[t];
    }
    return std::min(1.0, sum / std::sqrt(static_cast<double>(a.size()) * static_cast<double>(b.size())));
}

} // namespace VolarinHelper::Toolkit::detail
