// What the WSQ encoder and decoder share: the markers, the subband layout, the wavelet
// transform and the Huffman code.
#pragma once

#include <VolarinHelper/Toolkit/Formats.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

// The second byte of each marker; the first is 0xFF.
enum class WsqMarker : std::uint8_t {
    StartOfImage = 0xA0,
    EndOfImage = 0xA1,
    StartOfFrame = 0xA2,
    StartOfBlock = 0xA3,
    TransformTable = 0xA4,
    QuantizationTable = 0xA5,
    HuffmanTable = 0xA6,
    RestartInterval = 0xA7,
    Comment = 0xA8,
};
inline constexpr std::uint8_t wsq_first_restart = 0xB0;
inline constexpr std::uint8_t wsq_last_restart = 0xB7;

// 64 subbands; the last four, the finest diagonal detail, are never coded.
inline constexpr std::size_t wsq_subbands = 64;
inline constexpr std::size_t wsq_coded_subbands = 60;
// The first subband of each of the three blocks, and the end of the last.
inline constexpr std::array<std::size_t, 4> wsq_block_starts{0, 19, 52, 60};
inline constexpr std::size_t wsq_huffman_tables = 8;

struct WsqRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One two-dimensional split of a region into four; inverted, the high-pass half comes first
// along that axis, so that neighbouring subbands hold neighbouring frequencies.
struct WsqSplit {
    WsqRegion region;
    bool invert_x = false;
    bool invert_y = false;
};

struct WsqLayout {
    std::vector<WsqSplit> splits; // in the order of analysis, parents first
    std::array<WsqRegion, wsq_subbands> subbands{};
};

[[nodiscard]] WsqLayout wsq_layout(std::int32_t width, std::int32_t height);

// The analysis filters as the transform table holds them: the centre tap, then one side.
struct WsqFilters {
    std::vector<double> lowpass;
    std::vector<double> highpass;
};

// The FBI's 9/7 filters, as every encoder writes them.
[[nodiscard]] const WsqFilters& wsq_standard_filters();

// In place over the width × height samples, row by row.
void wsq_analyse(std::vector<float>& samples, std::int32_t width, const WsqLayout& layout, const WsqFilters& filters);
// Throws InvalidDataException for filters that cannot reconstruct.
void wsq_synthesise(std::vector<float>& samples, std::int32_t width, const WsqLayout& layout,
                    const WsqFilters& filters);

// A canonical Huffman code: the count of codes of each length 1..16, and the symbols in order.
struct WsqHuffmanTable {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> symbols;
};

// The optimal code of at most 16 bits for these symbol frequencies, none of whose codes is all
// ones, so that the one-bits padding a block never read as a symbol.
[[nodiscard]] WsqHuffmanTable wsq_build_huffman(const std::array<std::uint64_t, 256>& frequencies);

// Each symbol's code and length (0 for a symbol not in the table).
struct WsqHuffmanCodes {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};
// Throws InvalidDataException where the counts overflow the code space.
[[nodiscard]] WsqHuffmanCodes wsq_huffman_codes(const WsqHuffmanTable& table);

// The symbol categories of the coefficient code.
inline constexpr int wsq_max_zero_run = 100;
inline constexpr int wsq_escape_positive_8 = 101;
inline constexpr int wsq_escape_negative_8 = 102;
inline constexpr int wsq_escape_positive_16 = 103;
inline constexpr int wsq_escape_negative_16 = 104;
inline constexpr int wsq_escape_zero_run_8 = 105;
inline constexpr int wsq_escape_zero_run_16 = 106;
inline constexpr int wsq_coefficient_offset = 180; // symbol = 180 + value, value -73..74
inline constexpr int wsq_min_direct = -73;
inline constexpr int wsq_max_direct = 74;

// A decoded WSQ file, and the resolution its NISTCOM comment states, where it states one.
struct WsqPicture {
    Image image; // at the stated resolution, else the nominal one
    std::optional<std::int32_t> stated_ppi;
};

// Reads a WSQ file; refuses one that declares a larger picture than the options allow before
// allocating for it.
[[nodiscard]] WsqPicture decode_wsq(std::span<const std::uint8_t> data, const DecodeOptions& options);

} // namespace VolarinHelper::Toolkit::detail
