#include "print.hpp"

#include <algorithm>
#include <cstring>

namespace vlxsim::print {

namespace {

// A cheap hash of the request's numbers, so that every pixel is reproducible.
std::uint32_t mix(std::uint64_t value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return static_cast<std::uint32_t>(value);
}

} // namespace

void render(const CaptureRequest& request, std::uint8_t* out, std::size_t size)
{
    std::memset(out, 0, size);
    const std::int32_t width = std::max(request.width, 0);
    const std::int32_t height = std::max(request.height, 0);
    const std::size_t pixels = std::min(size, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int dose = request.kind == Kind::image ? std::clamp(request.dose, 1, 7) : 4;
    const bool ridges = request.kind != Kind::dark && request.finger_present;
    const std::uint64_t salt = request.seed * 1000003ULL + request.index;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::int32_t x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
        const std::int32_t y = static_cast<std::int32_t>(i / static_cast<std::size_t>(width));
        int value = 230 - static_cast<int>(mix(salt + i) % 8);
        if (ridges && ((x + y + static_cast<std::int32_t>(request.identity)) / 4) % 2 == 0) {
            value -= 20 * dose;
        }
        out[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
}

} // namespace vlxsim::print
