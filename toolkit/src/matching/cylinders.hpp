// Minutia Cylinder-Code (Cappelli, Ferrara and Maltoni, 2010), bit variant: each minutia's
// neighbourhood as a cylinder of bits, and the comparison of two templates' cylinders.
#pragma once

#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

// Cells across the cylinder's base, and angular sections along its height.
inline constexpr int cylinder_side = 16;
inline constexpr int cylinder_sections = 6;
inline constexpr std::size_t cylinder_cells = std::size_t{cylinder_side} * cylinder_side;
inline constexpr std::size_t cylinder_words_per_section = cylinder_cells / 64;

// Templates bigger than this keep the cylinders of their most reliable minutiae, which bounds a
// template's memory in a gallery.
inline constexpr std::size_t most_cylinders = 56;

// One minutia's cylinder. Bits are stored section by section, each section the 16 x 16 cells
// row by row; a cell is valid when it lies within the cylinder's radius and on the finger.
struct Cylinder {
    float x = 0; // At 500 ppi, with y pointing up.
    float y = 0;
    float angle = 0; // Radians, 0 to 2π, counter-clockwise.
    std::uint16_t valid_cells = 0;
    std::uint16_t ones = 0; // Set bits in all its valid cells.
    std::array<std::uint64_t, cylinder_words_per_section> validity{};
    std::array<std::uint64_t, cylinder_words_per_section * cylinder_sections> bits{};
};

// A template ready to compare: its valid cylinders, at most most_cylinders of them, which a
// comparison's fixed arrays and masks rely on.
struct Cylinders {
    std::vector<Cylinder> cylinders;
};

// The valid cylinders of a template's minutiae, scaled to 500 ppi.
Cylinders make_cylinders(const Template& view);

// The global similarity of two templates, 0 (nothing in common) to 1.
double compare_cylinders(const Cylinders& probe, const Cylinders& candidate);

} // namespace VolarinHelper::Toolkit::detail
