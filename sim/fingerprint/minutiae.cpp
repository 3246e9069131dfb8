#include "minutiae.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vlxsim::print {

namespace {

// Minutiae nearer the field's edge than this lie where the growth's filters ran out of ridges.
constexpr int border = 16;
// Skeleton steps followed to tell a minutia's direction.
constexpr int direction_steps = 10;
// A ridge ending this close, along the skeleton, to a fork or another ending is a spur or an
// island: neither is a minutia a person would mark.
constexpr int spur_steps = 12;
// Two minutiae closer than this are one hole or bridge in the skeleton, not two details.
constexpr double close_pair = 6.0;

// The eight neighbours in turn around a pixel, starting above it.
constexpr std::array<std::array<int, 2>, 8> around{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

class Skeleton {
public:
    explicit Skeleton(const Field& ridges)
        : m_width(ridges.width()), m_height(ridges.height()), m_on(ridges.values().size())
    {
        std::transform(ridges.values().begin(), ridges.values().end(), m_on.begin(),
                       [](float value) { return static_cast<std::uint8_t>(value > 0.0f ? 1 : 0); });
        thin();
    }

    bool on(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height && m_on[index(x, y)] != 0; }

    // Ridge runs that meet at a pixel: 1 at an ending, 3 at a fork.
    int crossings(int x, int y) const
    {
        int changes = 0;
        for (std::size_t i = 0; i < around.size(); ++i) {
            const auto& here = around[i];
            const auto& next = around[(i + 1) % around.size()];
            changes += on(x + here[0], y + here[1]) != on(x + next[0], y + next[1]) ? 1 : 0;
        }
        return changes / 2;
    }

    struct Walk {
        int x;
        int y;
        int steps;
        bool reached_fork;
    };

    // Follows the skeleton from (x, y) through its neighbour (first_x, first_y), away from
    // `from` and the pixels in `avoid`, for up to `limit` steps or to the next fork or end.
    template <std::size_t Avoided>
    Walk walk(int x, int y, int first_x, int first_y, int limit,
              const std::array<std::array<int, 2>, Avoided>& avoid) const
    {
        std::array<std::array<int, 2>, 3> recent{{{x, y}, {x, y}, {x, y}}};
        int current_x = first_x;
        int current_y = first_y;
        for (int steps = 1;; ++steps) {
            if (steps >= limit) {
                return {current_x, current_y, steps, false};
            }
            std::optional<std::array<int, 2>> next;
            for (const auto& step : around) {
                const std::array<int, 2> candidate{current_x + step[0], current_y + step[1]};
                const auto is = [&candidate](const std::array<int, 2>& point) { return point == candidate; };
                if (!on(candidate[0], candidate[1]) || std::any_of(recent.begin(), recent.end(), is) ||
                    std::any_of(avoid.begin(), avoid.end(), is)) {
                    continue;
                }
                // A 4-neighbour before a diagonal one, so that a staircase is walked step by step.
                if (!next || (step[0] == 0 || step[1] == 0)) {
                    next = candidate;
                }
            }
            if (!next) {
                return {current_x, current_y, steps, false};
            }
            if (crossings(current_x, current_y) >= 3) {
                return {current_x, current_y, steps, true};
            }
            recent = {recent[1], recent[2], {current_x, current_y}};
            current_x = (*next)[0];
            current_y = (*next)[1];
        }
    }

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    // Zhang and Suen's thinning: peels border pixels in two alternating passes until each ridge
    // is one pixel wide.
    void thin()
    {
        std::vector<std::size_t> peeled;
        for (bool changed = true; changed;) {
            changed = false;
            for (int pass = 0; pass < 2; ++pass) {
                peeled.clear();
                for (int y = 1; y + 1 < m_height; ++y) {
                    for (int x = 1; x + 1 < m_width; ++x) {
                        if (m_on[index(x, y)] != 0 && peels(x, y, pass)) {
                            peeled.push_back(index(x, y));
                        }
                    }
                }
                for (const std::size_t cell : peeled) {
                    m_on[cell] = 0;
                }
                changed = changed || !peeled.empty();
            }
        }
    }

    bool peels(int x, int y, int pass) const
    {
        std::array<bool, 8> p{};
        int count = 0;
        for (std::size_t i = 0; i < around.size(); ++i) {
            p[i] = on(x + around[i][0], y + around[i][1]);
            count += p[i] ? 1 : 0;
        }
        int rises = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            rises += !p[i] && p[(i + 1) % p.size()] ? 1 : 0;
        }
        if (count < 2 || count > 6 || rises != 1) {
            return false;
        }
        // p[0] above, p[2] right, p[4] below, p[6] left.
        if (pass == 0) {
            return !(p[0] && p[2] && p[4]) && !(p[2] && p[4] && p[6]);
        }
        return !(p[0] && p[2] && p[6]) && !(p[0] && p[4] && p[6]);
    }

    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_on;
};

struct Candidate {
    MasterMinutia minutia;
    bool kept = true;
};

double direction_to(int from_x, int from_y, int to_x, int to_y)
{
    return std::atan2(static_cast<double>(to_y - from_y), static_cast<double>(to_x - from_x));
}

// The first pixel of each ridge run around a pixel, in turn.
std::vector<std::array<int, 2>> branch_starts(const Skeleton& skeleton, int x, int y)
{
    std::vector<std::array<int, 2>> starts;
    for (std::size_t i = 0; i < around.size(); ++i) {
        const auto& before = around[(i + around.size() - 1) % around.size()];
        const auto& here = around[i];
        if (skeleton.on(x + here[0], y + here[1]) && !skeleton.on(x + before[0], y + before[1])) {
            starts.push_back({x + here[0], y + here[1]});
        }
    }
    return starts;
}

// Along the valley between the two branches that part the least.
std::optional<double> fork_direction(const Skeleton& skeleton, int x, int y)
{
    const std::vector<std::array<int, 2>> starts = branch_starts(skeleton, x, y);
    if (starts.size() != 3) {
        return std::nullopt;
    }
    std::array<double, 3> directions{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::array<std::array<int, 2>, 3> avoid{{{x, y}, starts[(i + 1) % 3], starts[(i + 2) % 3]}};
        const Skeleton::Walk walk = skeleton.walk(x, y, starts[i][0], starts[i][1], direction_steps, avoid);
        directions[i] = direction_to(x, y, walk.x, walk.y);
    }
    double best = -2.0;
    double direction = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double a = directions[i];
        const double b = directions[(i + 1) % 3];
        const double closeness = std::cos(a - b);
        if (closeness > best) {
            best = closeness;
            direction = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
        }
    }
    return direction;
}

// Thinning leaves a fork a pixel or two across: its first pixel stands for it.
bool next_to_fork(const std::vector<Candidate>& candidates, int x, int y)
{
    return std::any_of(candidates.begin(), candidates.end(), [x, y](const Candidate& candidate) {
        return candidate.minutia.kind == MinutiaKind::bifurcation && std::abs(candidate.minutia.x - x) <= 2.0 &&
               std::abs(candidate.minutia.y - y) <= 2.0;
    });
}

} // namespace

std::vector<MasterMinutia> find_minutiae(const Field& ridges)
{
    const Skeleton skeleton(ridges);
    std::vector<Candidate> candidates;
    std::vector<std::array<int, 2>> spur_forks;
    for (int y = border; y < ridges.height() - border; ++y) {
        for (int x = border; x < ridges.width() - border; ++x) {
            if (!skeleton.on(x, y)) {
                continue;
            }
            const int crossings = skeleton.crossings(x, y);
            if (crossings == 1) {
                const std::vector<std::array<int, 2>> starts = branch_starts(skeleton, x, y);
                const std::array<std::array<int, 2>, 1> avoid{{{x, y}}};
                const Skeleton::Walk walk = skeleton.walk(x, y, starts[0][0], starts[0][1], spur_steps, avoid);
                if (walk.steps < spur_steps) {
                    // A spur takes its fork with it; an island its other end, which finds it too.
                    if (walk.reached_fork) {
                        spur_forks.push_back({walk.x, walk.y});
                    }
                    continue;
                }
                const Skeleton::Walk ahead = skeleton.walk(x, y, starts[0][0], starts[0][1], direction_steps, avoid);
                candidates.push_back({{static_cast<double>(x), static_cast<double>(y),
                                       direction_to(x, y, ahead.x, ahead.y), MinutiaKind::ending}});
            } else if (crossings == 3 && !next_to_fork(candidates, x, y)) {
                if (const std::optional<double> direction = fork_direction(skeleton, x, y)) {
                    candidates.push_back(
                        {{static_cast<double>(x), static_cast<double>(y), *direction, MinutiaKind::bifurcation}});
                }
            }
        }
    }
    const auto near = [](const MasterMinutia& a, double x, double y, double distance) {
        return std::hypot(a.x - x, a.y - y) < distance;
    };
    for (Candidate& candidate : candidates) {
        for (const auto& fork : spur_forks) {
            if (candidate.minutia.kind == MinutiaKind::bifurcation && near(candidate.minutia, fork[0], fork[1], 2.5)) {
                candidate.kept = false;
            }
        }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            const MasterMinutia& other = candidates[j].minutia;
            if (near(candidates[i].minutia, other.x, other.y, close_pair)) {
                candidates[i].kept = false;
                candidates[j].kept = false;
            }
        }
    }
    std::vector<MasterMinutia> minutiae;
    for (const Candidate& candidate : candidates) {
        if (candidate.kept) {
            minutiae.push_back(candidate.minutia);
        }
    }
    return minutiae;
}

} // namespace vlxsim::print
