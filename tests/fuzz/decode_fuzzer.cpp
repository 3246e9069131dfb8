// Feeds any bytes to DecodeImage(), which reads every image format and record the toolkit knows:
// it must return a picture within its limits or throw InvalidDataException, nothing else. The
// first byte's low bit asks for the PNG chunks' checksums to be made right first, wherever a PNG
// signature appears (a file, or a record's view), so that mutations reach the decoder behind
// the check instead of failing it.
#include <VolarinHelper/Toolkit/Formats.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Small limits keep each input fast; the checks are the same at any limit.
constexpr Toolkit::DecodeOptions limits{512, 512 * 512};

std::uint32_t big_endian(const std::uint8_t* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Rewrites the CRC of every whole chunk after each PNG signature.
void repair_png_checksums(std::vector<std::uint8_t>& data)
{
    auto start = data.begin();
    while ((start = std::search(start, data.end(), png_signature.begin(), png_signature.end())) != data.end()) {
        auto at = static_cast<std::size_t>(start - data.begin()) + png_signature.size();
        while (data.size() - at >= 12) {
            const std::uint64_t length = big_endian(&data[at]);
            if (length > data.size() - at - 12) {
                break;
            }
            const auto crc = static_cast<std::uint32_t>(crc32(0, &data[at + 4], static_cast<uInt>(length + 4)));
            for (std::size_t i = 0; i < 4; ++i) {
                data[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            }
            at += 12 + static_cast<std::size_t>(length);
        }
        start += png_signature.size();
    }
}

[[noreturn]] void violation(const char* what)
{
    std::fprintf(stderr, "decode_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::vector<std::uint8_t> input(data + 1, data + size);
    if ((data[0] & 1) != 0) {
        repair_png_checksums(input);
    }
    try {
        const Toolkit::Image image = Toolkit::DecodeImage(input, limits);
        if (image.Width <= 0 || image.Height <= 0 || image.Width > limits.MaxSide || image.Height > limits.MaxSide ||
            std::int64_t{image.Width} * image.Height > limits.MaxPixels) {
            violation("a picture outside the limits was returned");
        }
        if (image.Pixels.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height)) {
            violation("the pixels do not fill the picture");
        }
        if (image.ResolutionPpi <= 0) {
            violation("the resolution is not positive");
        }
    } catch (const Toolkit::InvalidDataException&) {
        // The one way to refuse data.
    }
    return 0;
}
