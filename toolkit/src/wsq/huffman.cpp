// Huffman tables of at most 16-bit codes, built and assigned as JPEG does (ITU-T T.81 Annex K).
#include "wsq/wsq.hpp"

#include <algorithm>
#include <queue>
#include <utility>
#include <vector>

namespace VolarinHelper::Toolkit::detail {

WsqHuffmanTable wsq_build_huffman(const std::array<std::uint64_t, 256>& frequencies)
{
    // A 257th symbol of the least frequency takes the all-ones code, which no real symbol gets.
    constexpr std::size_t reserved = 256;
    WsqHuffmanTable table;
    if (std::all_of(frequencies.begin(), frequencies.end(), [](std::uint64_t f) { return f == 0; })) {
        return table;
    }
    std::array<std::uint64_t, 257> frequency{};
    std::copy(frequencies.begin(), frequencies.end(), frequency.begin());
    frequency[reserved] = 1;
    std::array<int, 257> size{};
    std::array<int, 257> next{};
    next.fill(-1);
    // The trees by frequency, the least on top; ties go to the larger symbol, as in Annex K.
    struct Tree {
        std::uint64_t frequency;
        int symbol;
    };
    const auto after = [](const Tree& a, const Tree& b) {
        return a.frequency > b.frequency || (a.frequency == b.frequency && a.symbol < b.symbol);
    };
    std::vector<Tree> heap;
    heap.reserve(frequency.size());
    for (int i = 0; i < 257; ++i) {
        if (frequency[static_cast<std::size_t>(i)] != 0) {
            heap.push_back({frequency[static_cast<std::size_t>(i)], i});
        }
    }
    std::priority_queue<Tree, std::vector<Tree>, decltype(after)> trees(after, std::move(heap));
    while (trees.size() > 1) {
        const Tree least = trees.top();
        trees.pop();
        const Tree second = trees.top();
        trees.pop();
        trees.push({second.frequency + least.frequency, second.symbol});
        // Every symbol of both trees goes one level deeper; the lesser tree joins the other.
        int i = second.symbol;
        ++size[static_cast<std::size_t>(i)];
        while (next[static_cast<std::size_t>(i)] >= 0) {
            i = next[static_cast<std::size_t>(i)];
            ++size[static_cast<std::size_t>(i)];
        }
        next[static_cast<std::size_t>(i)] = least.symbol;
        i = least.symbol;
        ++size[static_cast<std::size_t>(i)];
        while (next[static_cast<std::size_t>(i)] >= 0) {
            i = next[static_cast<std::size_t>(i)];
            ++size[static_cast<std::size_t>(i)];
        }
    }
    // Counts per length, up to 32 before the limit: a symbol seen 2^31 times is beyond any image.
    std::array<int, 33> bits{};
    for (int i = 0; i < 257; ++i) {
        const int length = size[static_cast<std::size_t>(i)];
        if (length > 0) {
            ++bits[static_cast<std::size_t>(std::min(length, 32))];
        }
    }
    // Longer codes moved up to 16 bits in pairs (Annex K.3).
    for (std::size_t i = 32; i > 16; --i) {
        while (bits[i] > 0) {
            std::size_t j = i - 2;
            while (bits[j] == 0) {
                --j;
            }
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    // The reserved symbol leaves the longest length.
    std::size_t longest = 16;
    while (bits[longest] == 0) {
        --longest;
    }
    --bits[longest];

    for (std::size_t length = 1; length <= 16; ++length) {
        table.counts[length - 1] = static_cast<std::uint8_t>(bits[length]);
    }
    // Symbols by code length, shortest first, in symbol order within a length.
    for (int length = 1; length <= 32; ++length) {
        for (std::size_t symbol = 0; symbol < 256; ++symbol) {
            if (size[symbol] == length) {
                table.symbols.push_back(static_cast<std::uint8_t>(symbol));
            }
        }
    }
    return table;
}

WsqHuffmanCodes wsq_huffman_codes(const WsqHuffmanTable& table)
{
    WsqHuffmanCodes codes;
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (std::size_t length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i) {
            if (index >= table.symbols.size() || code >= (1U << length)) {
                throw InvalidDataException("A WSQ Huffman table does not fit its code lengths.");
            }
            const std::uint8_t symbol = table.symbols[index++];
            codes.code[symbol] = static_cast<std::uint16_t>(code);
            codes.length[symbol] = static_cast<std::uint8_t>(length);
            ++code;
        }
        code <<= 1;
    }
    return codes;
}

} // namespace VolarinHelper::Toolkit::detail
