// The binarised ridges thinned: Zhang and Suen's two sub-iterations (1984), then
// the staircase pixels they leave removed, so that every ridge pixel but a fork's has at most
// two neighbours.
#include "minutiae/steps.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

namespace {

// A neighbour's bit of a code that holds the eight in the order of ring_dx and ring_dy.
bool bit(unsigned code, int position)
{
    return ((code >> static_cast<unsigned>((position + 8) % 8)) & 1U) != 0;
}

// Zhang and Suen: P2..P9 are N, NE, E, SE, S, SW, W, NW.
bool zhang_suen_removes(unsigned code, bool first)
{
    const bool n = bit(code, 2);
    const bool e = bit(code, 0);
    const bool s = bit(code, 6);
    const bool w = bit(code, 4);
    int neighbours = 0;
    int rises = 0;
    // Clockwise from N: N, NE, E, SE, S, SW, W, NW.
    constexpr std::array<int, 8> clockwise{2, 1, 0, 7, 6, 5, 4, 3};
    for (std::size_t i = 0; i < 8; ++i) {
        const bool here = bit(code, clockwise[i]);
        neighbours += here ? 1 : 0;
        rises += !here && bit(code, clockwise[(i + 1) % 8]) ? 1 : 0;
    }
    if (neighbours < 2 || neighbours > 6 || rises != 1) {
        return false;
    }
    return first ? !(n && e && s) && !(e && s && w) : !(n && e && w) && !(n && s && w);
}

// Whether a pixel can go without changing the skeleton's shape: it is no ending, its set
// neighbours form one 8-connected run and its clear 4-neighbours one 4-connected run.
bool redundant(unsigned code)
{
    int set = 0;
    for (int i = 0; i < 8; ++i) {
        set += bit(code, i) ? 1 : 0;
    }
    if (set < 2) {
        return false;
    }
    // Set neighbours: consecutive ones touch, and so do two 4-neighbours round a corner.
    std::array<int, 8> group{};
    for (int i = 0; i < 8; ++i) {
        group[static_cast<std::size_t>(i)] = i;
    }
    const auto find = [&group](int i) {
        while (group[static_cast<std::size_t>(i)] != i) {
            i = group[static_cast<std::size_t>(i)];
        }
        return i;
    };
    const auto join = [&](int a, int b) { group[static_cast<std::size_t>(find(a))] = find(b); };
    for (int i = 0; i < 8; ++i) {
        if (bit(code, i) && bit(code, i + 1)) {
            join(i, (i + 1) % 8);
        }
        if (i % 2 == 0 && bit(code, i) && bit(code, i + 2)) {
            join(i, (i + 2) % 8);
        }
    }
    int set_runs = 0;
    for (int i = 0; i < 8; ++i) {
        set_runs += bit(code, i) && find(i) == i ? 1 : 0;
    }
    // Clear neighbours: runs of consecutive ones, counted where a run holds a 4-neighbour, which
    // alone touches the pixel 4-wise. The walk starts after a set neighbour, so no run is cut.
    int start = 0;
    while (!bit(code, start)) {
        ++start;
    }
    int clear_runs = 0;
    bool touching = false;
    for (int i = start + 1; i <= start + 8; ++i) {
        if (!bit(code, i)) {
            touching = touching || i % 2 == 0;
        } else {
            clear_runs += touching ? 1 : 0;
            touching = false;
        }
    }
    return set_runs == 1 && clear_runs == 1;
}

struct Tables {
    std::array<bool, 256> first{};
    std::array<bool, 256> second{};
    std::array<bool, 256> redundant{};

    Tables()
    {
        for (unsigned code = 0; code < 256; ++code) {
            first[code] = zhang_suen_removes(code, true);
            second[code] = zhang_suen_removes(code, false);
            redundant[code] = detail::redundant(code);
        }
    }
};

const Tables& tables()
{
    static const Tables made;
    return made;
}

unsigned neighbour_code(const std::uint8_t* pixel, const std::array<std::ptrdiff_t, 8>& ring)
{
    unsigned code = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        code |= static_cast<unsigned>(pixel[ring[i]] != 0) << i;
    }
    return code;
}

} // namespace

void thin_ridges(RidgeAnalysis& analysis)
{
    Plane<std::uint8_t>& skeleton = analysis.skeleton;
    std::vector<std::ptrdiff_t> ridge;
    for (int y = 0; y < analysis.height; ++y) {
        for (int x = 0; x < analysis.width; ++x) {
            if (skeleton.at(x, y) != 0) {
                ridge.push_back(skeleton.offset(x, y));
            }
        }
    }
    std::array<std::ptrdiff_t, 8> ring{};
    for (std::size_t i = 0; i < 8; ++i) {
        ring[i] = ring_dy[i] * skeleton.stride() + ring_dx[i];
    }
    std::uint8_t* const pixels = skeleton.data();
    const Tables& table = tables();
    std::vector<std::ptrdiff_t> removed;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const std::array<bool, 256>* pass : {&table.first, &table.second}) {
            removed.clear();
            for (const std::ptrdiff_t at : ridge) {
                if ((*pass)[neighbour_code(pixels + at, ring)]) {
                    removed.push_back(at);
                }
            }
            for (const std::ptrdiff_t at : removed) {
                pixels[at] = 0;
            }
            changed = changed || !removed.empty();
            std::erase_if(ridge, [pixels](std::ptrdiff_t at) { return pixels[at] == 0; });
        }
    }
    // One at a time, so that of two staircase pixels only one goes.
    for (const std::ptrdiff_t at : ridge) {
        if (table.redundant[neighbour_code(pixels + at, ring)]) {
            pixels[at] = 0;
        }
    }
}

} // namespace VolarinHelper::Toolkit::detail
