// Endings and bifurcations of the skeleton by their crossing number (Rutovitz), then the false
// ones taken out as the literature lists them (Xiao and Raafat 1991; Tico and Kuosmanen 2000):
// spurs, short ridges, bridges and small lakes, broken ridges, clusters, those near the finger's
// edge and those in blocks whose ridges cannot be trusted.
#include "minutiae/steps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

namespace {

constexpr std::array<int, 8> ring_dx{1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int, 8> ring_dy{0, -1, -1, -1, 0, 1, 1, 1};

// Lengths in ridge periods, so that they hold for coarse and fine ridges alike.
constexpr double direction_reach = 1.1; // how far along a ridge its direction is read
constexpr double spur_length = 1.0;     // a branch this short ending free is a spur
constexpr double island_length = 1.3;   // a ridge this short with two free ends is a speck
constexpr double bridge_length = 1.0;   // two forks this close on one ridge are a bridge or a lake
constexpr double break_gap = 1.6;       // two endings facing each other this close are a break
constexpr double pair_gap = 0.5;        // an ending and a fork this close are one flaw
constexpr double cluster_reach = 1.6;   // within this distance ...
constexpr int cluster_size = 4;         // ... this many minutiae are noise
constexpr double edge_margin = 1.4;     // minutiae this near the finger's edge are where ridges fade
constexpr double least_reliability = 0.25;
// The traced direction gives way to the orientation field within this angle, which is steadier.
constexpr double field_agreement = 40.0 * std::numbers::pi / 180.0;

enum class Stop : std::uint8_t { Ending, Fork, Reach };

struct Trace {
    int x = 0; // where the walk stopped
    int y = 0;
    int steps = 0;
    Stop stop = Stop::Reach;
    double dx = 0; // towards the pixel at direction_reach, or the last one before it
    double dy = 0;
};

struct Candidate {
    int x = 0;
    int y = 0;
    MinutiaType type = MinutiaType::Ending;
    double angle = 0; // radians, image axes: x right, y down
    double period = 9;
    double reliability = 0;
    bool removed = false;
};

class Skeleton {
public:
    explicit Skeleton(const Plane<std::uint8_t>& plane) : m_plane(plane) {}

    [[nodiscard]] bool set(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < m_plane.width() && y < m_plane.height() && m_plane.at(x, y) != 0;
    }

    // Rutovitz's crossing number: half the changes round the eight neighbours.
    [[nodiscard]] int crossing_number(int x, int y) const
    {
        int changes = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const bool here = set(x + ring_dx[i], y + ring_dy[i]);
            const bool next = set(x + ring_dx[(i + 1) % 8], y + ring_dy[(i + 1) % 8]);
            changes += here != next ? 1 : 0;
        }
        return changes / 2;
    }

    // The first pixel of each run of set neighbours, a 4-neighbour where the run has one.
    [[nodiscard]] std::vector<std::pair<int, int>> branch_starts(int x, int y) const
    {
        std::vector<std::pair<int, int>> starts;
        std::size_t first_clear = 0;
        while (first_clear < 8 && set(x + ring_dx[first_clear], y + ring_dy[first_clear])) {
            ++first_clear;
        }
        bool in_run = false;
        for (std::size_t k = 1; k <= 8; ++k) {
            const std::size_t i = (first_clear + k) % 8;
            if (!set(x + ring_dx[i], y + ring_dy[i])) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                starts.emplace_back(x + ring_dx[i], y + ring_dy[i]);
                in_run = true;
            } else if (i % 2 == 0) {
                starts.back() = {x + ring_dx[i], y + ring_dy[i]};
            }
        }
        return starts;
    }

    // Walks along a ridge from (x, y) through (first_x, first_y) until it ends, forks or
    // `reach` steps are taken.
    [[nodiscard]] Trace walk(int x, int y, int first_x, int first_y, int reach, int direction_steps) const
    {
        Trace trace;
        int previous_x = x;
        int previous_y = y;
        int current_x = first_x;
        int current_y = first_y;
        trace.steps = 1;
        while (true) {
            if (trace.steps <= direction_steps) {
                trace.dx = current_x - x;
                trace.dy = current_y - y;
            }
            const int crossing = crossing_number(current_x, current_y);
            if (crossing == 1 || crossing >= 3) {
                trace.stop = crossing == 1 ? Stop::Ending : Stop::Fork;
                break;
            }
            int next_x = 0;
            int next_y = 0;
            int choices = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                const int nx = current_x + ring_dx[i];
                const int ny = current_y + ring_dy[i];
                if (!set(nx, ny) || (std::abs(nx - previous_x) <= 1 && std::abs(ny - previous_y) <= 1)) {
                    continue;
                }
                next_x = nx;
                next_y = ny;
                ++choices;
            }
            if (choices != 1) {
                trace.stop = choices == 0 ? Stop::Ending : Stop::Fork;
                break;
            }
            if (trace.steps >= reach) {
                trace.stop = Stop::Reach;
                break;
            }
            previous_x = current_x;
            previous_y = current_y;
            current_x = next_x;
            current_y = next_y;
            ++trace.steps;
        }
        trace.x = current_x;
        trace.y = current_y;
        return trace;
    }

private:
    const Plane<std::uint8_t>& m_plane;
};

double period_at(const RidgeAnalysis& analysis, int x, int y)
{
    const float frequency = analysis.block_at(x, y).frequency;
    return frequency > 0 ? 1.0 / frequency : 9.0;
}

// The traced direction, or the orientation field's where the two agree.
double settle_direction(const RidgeAnalysis& analysis, int x, int y, double dx, double dy)
{
    const double traced = std::atan2(dy, dx);
    double field = analysis.block_at(x, y).orientation;
    const auto difference = [](double a, double b) {
        const double d = std::remainder(a - b, 2.0 * std::numbers::pi);
        return std::abs(d);
    };
    if (difference(field, traced) > std::numbers::pi / 2) {
        field += std::numbers::pi;
    }
    return difference(field, traced) < field_agreement ? field : traced;
}

// The distance from (x, y) to the nearest pixel off the finger (or off the picture), up to `reach`.
double distance_to_edge(const RidgeAnalysis& analysis, int x, int y, double reach)
{
    double nearest = reach;
    const int blocks = static_cast<int>(std::ceil(reach / analysis_block)) + 1;
    const int column = x / analysis_block;
    const int row = y / analysis_block;
    for (int r = row - blocks; r <= row + blocks; ++r) {
        for (int c = column - blocks; c <= column + blocks; ++c) {
            const bool inside = c >= 0 && r >= 0 && c < analysis.columns && r < analysis.rows;
            if (inside && analysis.block(c, r).foreground) {
                continue;
            }
            const int left = c * analysis_block;
            const int top = r * analysis_block;
            const double dx = std::max({0.0, left - (x + 0.5), x + 0.5 - (left + analysis_block)});
            const double dy = std::max({0.0, top - (y + 0.5), y + 0.5 - (top + analysis_block)});
            nearest = std::min(nearest, std::hypot(dx, dy));
        }
    }
    return nearest;
}

double distance(const Candidate& a, const Candidate& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The candidate at a pixel, if any.
Candidate* candidate_at(std::vector<Candidate>& candidates, int x, int y)
{
    for (Candidate& candidate : candidates) {
        if (std::abs(candidate.x - x) <= 1 && std::abs(candidate.y - y) <= 1) {
            return &candidate;
        }
    }
    return nullptr;
}

class Detector {
public:
    explicit Detector(const RidgeAnalysis& analysis) : m_analysis(analysis), m_skeleton(analysis.skeleton) {}

    std::vector<Minutia> run()
    {
        find();
        trace_and_orient();
        remove_structural_flaws();
        remove_breaks_and_pairs();
        remove_unreliable();
        remove_clusters();
        std::vector<Minutia> minutiae;
        for (const Candidate& candidate : m_candidates) {
            if (candidate.removed) {
                continue;
            }
            Minutia minutia;
            minutia.X = candidate.x;
            minutia.Y = candidate.y;
            // Counter-clockwise as a person sees the image: y turned up.
            double degrees = -candidate.angle * 180.0 / std::numbers::pi;
            degrees -= 360.0 * std::floor(degrees / 360.0);
            minutia.Angle = degrees >= 360.0 ? 0.0 : degrees;
            minutia.Type = candidate.type;
            minutia.Quality =
                static_cast<std::int32_t>(std::lround(std::clamp(100.0 * candidate.reliability, 1.0, 100.0)));
            minutiae.push_back(minutia);
        }
        return minutiae;
    }

private:
    void find()
    {
        Plane<std::uint8_t> forks(m_analysis.width, m_analysis.height);
        for (int y = 0; y < m_analysis.height; ++y) {
            for (int x = 0; x < m_analysis.width; ++x) {
                if (!m_skeleton.set(x, y) || !m_analysis.block_at(x, y).foreground) {
                    continue;
                }
                const int crossing = m_skeleton.crossing_number(x, y);
                if (crossing != 1 && crossing < 3) {
                    continue;
                }
                Candidate candidate;
                candidate.x = x;
                candidate.y = y;
                candidate.type = crossing == 1 ? MinutiaType::Ending : MinutiaType::Bifurcation;
                candidate.period = period_at(m_analysis, x, y);
                // Fork pixels close together are one fork.
                if (candidate.type == MinutiaType::Bifurcation) {
                    bool known = false;
                    for (int dy = -2; dy <= 0 && !known; ++dy) {
                        for (int dx = -2; dx <= 2 && !known; ++dx) {
                            known = forks.at(x + dx, y + dy) != 0;
                        }
                    }
                    forks.at(x, y) = 1;
                    if (known) {
                        continue;
                    }
                }
                m_candidates.push_back(candidate);
            }
        }
    }

    void trace_and_orient()
    {
        m_traces.resize(m_candidates.size());
        for (std::size_t i = 0; i < m_candidates.size(); ++i) {
            Candidate& candidate = m_candidates[i];
            const int reach = static_cast<int>(std::ceil(std::max(island_length, break_gap) * candidate.period)) + 2;
            const int direction_steps = static_cast<int>(std::lround(direction_reach * candidate.period));
            for (const auto& [first_x, first_y] : m_skeleton.branch_starts(candidate.x, candidate.y)) {
                m_traces[i].push_back(
                    m_skeleton.walk(candidate.x, candidate.y, first_x, first_y, reach, direction_steps));
            }
            const std::vector<Trace>& traces = m_traces[i];
            if (candidate.type == MinutiaType::Ending) {
                if (traces.empty()) {
                    candidate.removed = true; // a lone pixel
                    continue;
                }
                // An ending points back along its ridge.
                candidate.angle = settle_direction(m_analysis, candidate.x, candidate.y, traces[0].dx, traces[0].dy);
                continue;
            }
            if (traces.size() < 3) {
                candidate.removed = true;
                continue;
            }
            // The stem is the branch most opposed to the other two; the fork points between those.
            std::array<std::pair<double, double>, 3> units{};
            for (std::size_t b = 0; b < 3; ++b) {
                const double length = std::max(1e-9, std::hypot(traces[b].dx, traces[b].dy));
                units[b] = {traces[b].dx / length, traces[b].dy / length};
            }
            std::size_t stem = 0;
            double most_opposed = 3;
            for (std::size_t b = 0; b < 3; ++b) {
                const auto& [sx, sy] = units[b];
                double agreement = 0;
                for (std::size_t other = 0; other < 3; ++other) {
                    if (other != b) {
                        agreement += sx * units[other].first + sy * units[other].second;
                    }
                }
                if (agreement < most_opposed) {
                    most_opposed = agreement;
                    stem = b;
                }
            }
            double dx = 0;
            double dy = 0;
            for (std::size_t b = 0; b < 3; ++b) {
                if (b != stem) {
                    dx += units[b].first;
                    dy += units[b].second;
                }
            }
            if (std::hypot(dx, dy) < 1e-6) {
                dx = -units[stem].first;
                dy = -units[stem].second;
            }
            candidate.angle = settle_direction(m_analysis, candidate.x, candidate.y, dx, dy);
        }
    }

    // Spurs and specks from the endings' walks, bridges and lakes from the forks'.
    void remove_structural_flaws()
    {
        std::vector<std::size_t> flawed;
        for (std::size_t i = 0; i < m_candidates.size(); ++i) {
            const Candidate& candidate = m_candidates[i];
            for (const Trace& trace : m_traces[i]) {
                const bool ending = candidate.type == MinutiaType::Ending;
                const bool flaw =
                    ending ? (trace.stop == Stop::Fork && trace.steps <= spur_length * candidate.period) ||
                                 (trace.stop == Stop::Ending && trace.steps <= island_length * candidate.period)
                           : trace.stop == Stop::Fork && trace.steps > 2 &&
                                 trace.steps <= bridge_length * candidate.period;
                if (!flaw) {
                    continue;
                }
                flawed.push_back(i);
                if (Candidate* other = candidate_at(m_candidates, trace.x, trace.y); other != nullptr) {
                    flawed.push_back(static_cast<std::size_t>(other - m_candidates.data()));
                }
            }
        }
        for (const std::size_t i : flawed) {
            m_candidates[i].removed = true;
        }
    }

    // Two endings facing each other across a short gap are one broken ridge; an ending right by
    // a fork is one flaw of the ridge.
    void remove_breaks_and_pairs()
    {
        std::vector<std::size_t> flawed;
        for (std::size_t i = 0; i < m_candidates.size(); ++i) {
            const Candidate& a = m_candidates[i];
            for (std::size_t j = i + 1; j < m_candidates.size(); ++j) {
                const Candidate& b = m_candidates[j];
                const double gap = distance(a, b);
                const double period = 0.5 * (a.period + b.period);
                if (gap > break_gap * period) {
                    continue;
                }
                bool flaw = false;
                if (a.type == MinutiaType::Ending && b.type == MinutiaType::Ending) {
                    // Each ending points back along its own ridge, away from the other.
                    const double towards_b = std::atan2(b.y - a.y, b.x - a.x);
                    const auto off = [](double angle, double wanted) {
                        return std::abs(std::remainder(angle - wanted, 2.0 * std::numbers::pi));
                    };
                    const double tolerance = std::numbers::pi / 4;
                    flaw = gap < pair_gap * period || (off(a.angle, towards_b + std::numbers::pi) < tolerance &&
                                                       off(b.angle, towards_b) < tolerance);
                } else if (a.type != b.type) {
                    flaw = gap < pair_gap * period;
                }
                if (flaw) {
                    flawed.push_back(i);
                    flawed.push_back(j);
                }
            }
        }
        for (const std::size_t i : flawed) {
            m_candidates[i].removed = true;
        }
    }

    void remove_unreliable()
    {
        for (Candidate& candidate : m_candidates) {
            if (candidate.removed) {
                continue;
            }
            const double margin = edge_margin * candidate.period;
            const double edge = distance_to_edge(m_analysis, candidate.x, candidate.y, 2.0 * margin);
            const double reliability = m_analysis.block_at(candidate.x, candidate.y).reliability;
            candidate.reliability = reliability * std::min(1.0, edge / (2.0 * margin));
            candidate.removed = edge < margin || reliability < least_reliability;
        }
    }

    void remove_clusters()
    {
        std::vector<std::size_t> crowded;
        for (std::size_t i = 0; i < m_candidates.size(); ++i) {
            if (m_candidates[i].removed) {
                continue;
            }
            int near = 0;
            for (const Candidate& other : m_candidates) {
                near += !other.removed && distance(m_candidates[i], other) <= cluster_reach * m_candidates[i].period
                            ? 1
                            : 0;
            }
            if (near >= cluster_size) {
                crowded.push_back(i);
            }
        }
        for (const std::size_t i : crowded) {
            m_candidates[i].removed = true;
        }
    }

    const RidgeAnalysis& m_analysis;
    Skeleton m_skeleton;
    std::vector<Candidate> m_candidates;
    std::vector<std::vector<Trace>> m_traces;
};

} // namespace

std::vector<Minutia> detect_minutiae(const RidgeAnalysis& analysis)
{
    return Detector(analysis).run();
}

} // namespace VolarinHelper::Toolkit::detail
