// The simulated scanner as the benchmarks use it: fast mode, so that only the caller's own cost
// is measured, and the rows that both sides, the Device calls and the raw calls, register.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace volarin_bench {

struct ImageGeometry {
    const char* label;
    std::int32_t width;
    std::int32_t height;
};

// The scanner's own size first, then larger ones that show how a capture grows with its size.
inline constexpr std::array<ImageGeometry, 4> image_sizes{{
    {"320 x 480", 320, 480},
    {"1 MiB", 1024, 1024},
    {"4 MiB", 2048, 2048},
    {"16 MiB", 4096, 4096},
}};
inline constexpr ImageGeometry scanner_image = image_sizes[0];

struct MemoryBlock {
    const char* label;
    std::int32_t bytes;
};

inline constexpr std::array<MemoryBlock, 2> memory_blocks{{{"64 B", 64}, {"4 KiB", 4096}}};

// What the writes hand over: the 7-byte area, and the largest extended-memory block.
inline constexpr std::array<std::uint8_t, 7> area_bytes{1, 2, 3, 4, 5, 6, 7};
inline constexpr std::array<std::uint8_t, 4096> memory_bytes{};

// The simulator back to its defaults, in fast mode, capturing images of the given size.
void start_fast_simulator(const ImageGeometry& image = scanner_image);

// `wrapper_building_argument`: the Device call of an operation that takes an array, with the
// argument built right before each call instead of held, to show what building it costs the caller.
enum class Side { wrapper, wrapper_building_argument, raw };

constexpr std::string_view side_name(Side side)
{
    switch (side) {
    case Side::wrapper:
        return "wrapper";
    case Side::wrapper_building_argument:
        return "wrapper building its argument";
    case Side::raw:
        break;
    }
    return "raw";
}

// The fastest repetition: on a shared machine, other work only ever adds time, so the minimum
// comes closest to what a call costs.
double fastest(const std::vector<double>& repetitions);

// Registers one side of a row, named "operation/side" so that the table can pair the sides.
template <typename Body>
void add_row(std::string_view operation, Side side, Body body)
{
    const std::string name = std::string(operation) + "/" + std::string(side_name(side));
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))->ComputeStatistics("min", fastest);
}

} // namespace volarin_bench
