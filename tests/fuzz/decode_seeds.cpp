// Writes the decode fuzzer's seeds into a folder: one valid file of each format and kind that
// DecodeImage() reads, made by the toolkit's encoders and, for the PNG kinds they do not write,
// by zlib. Each file begins with the fuzzer's mode byte, 1: checksums repaired.
#include <VolarinHelper/Toolkit/Formats.hpp>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace Toolkit = VolarinHelper::Toolkit;
using Bytes = std::vector<std::uint8_t>;

Toolkit::Image gradient(std::int32_t width, std::int32_t height)
{
    Toolkit::Image image{width, height, 500, {}};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            image.Pixels.push_back(static_cast<std::uint8_t>(x * 7 + y * 13));
        }
    }
    return image;
}

void append_big_endian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A PNG of any colour type and depth, rows filtered with filter 0, 4 x 3 pixels.
Bytes png_of(std::uint8_t depth, std::uint8_t colour_type, std::uint32_t bytes_per_row, bool palette)
{
    constexpr std::uint32_t width = 4;
    constexpr std::uint32_t height = 3;
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const Bytes& body) {
        append_big_endian(file, static_cast<std::uint32_t>(body.size()));
        const std::size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), body.begin(), body.end());
        append_big_endian(file, static_cast<std::uint32_t>(crc32(0, &file[start], static_cast<uInt>(body.size() + 4))));
    };
    Bytes header;
    append_big_endian(header, width);
    append_big_endian(header, height);
    header.insert(header.end(), {depth, colour_type, 0, 0, 0});
    chunk("IHDR", header);
    if (palette) {
        chunk("PLTE", {0, 0, 0, 128, 128, 128, 255, 255, 255});
    }
    Bytes rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (std::uint32_t x = 0; x < bytes_per_row; ++x) {
            rows.push_back(static_cast<std::uint8_t>(palette ? (x + y) % 2 : x * 40 + y * 20));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes compressed(size);
    compress2(compressed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    compressed.resize(size);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const Toolkit::Image image = gradient(24, 16);
    const std::string plain = "P2\n# a comment\n3 2\n15\n0 5 10\n15 7 1\n";
    Bytes wide_pgm{'P', '5', ' ', '2', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0xFF, 0x00, 0x12, 0x34};
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"png-grey-8", Toolkit::EncodePng(image)},
        {"png-grey-16", png_of(16, 0, 8, false)},
        {"png-grey-1", png_of(1, 0, 1, false)},
        {"png-rgb-8", png_of(8, 2, 12, false)},
        {"png-grey-alpha-8", png_of(8, 4, 8, false)},
        {"png-rgba-16", png_of(16, 6, 32, false)},
        {"png-palette-2", png_of(2, 3, 1, true)},
        {"pgm-binary", Toolkit::EncodePgm(image)},
        {"pgm-binary-16", wide_pgm},
        {"pgm-plain", Bytes(plain.begin(), plain.end())},
        {"iso-uncompressed", Toolkit::EncodeIso19794_4(image, {{}, {}, Toolkit::IsoCompression::Uncompressed, 60})},
        {"iso-png", Toolkit::EncodeIso19794_4(image, {{}, {}, Toolkit::IsoCompression::Png, 60})},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.put(1);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
