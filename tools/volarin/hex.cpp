#include "hex.hpp"

#include "errors.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace volarin {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string quoted(std::string_view text, Quote quote)
{
    return quote == Quote::text ? " in '" + std::string(text) + "'" : std::string();
}

} // namespace

int hex_digit_value(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

std::vector<std::uint8_t> parse_hex(std::string_view what, std::string_view text, Quote quote)
{
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && is_space(text[at])) {
            ++at;
        }
        if (at == text.size()) {
            return bytes;
        }
        const int high = hex_digit_value(text[at]);
        const int low = at + 1 < text.size() ? hex_digit_value(text[at + 1]) : -1;
        if (high < 0 || low < 0) {
            const std::size_t bad = high < 0 ? at : at + 1;
            if (bad == text.size() || is_space(text[bad])) {
                throw usage_error(std::string(what) + " must be whole bytes of two hex digits each; a lone digit at " +
                                  "position " + std::to_string(at + 1) + quoted(text, quote));
            }
            // The offending character is shown only when the text may be.
            const std::string character =
                quote == Quote::text ? "'" + std::string(1, text[bad]) + "'" : std::string("a character");
            throw usage_error(std::string(what) + " may hold only hex digits 0-9 and a-f, got " + character +
                              " at position " + std::to_string(bad + 1) + quoted(text, quote));
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        at += 2;
    }
}

std::vector<std::uint8_t> parse_hex_of_size(std::string_view what, std::string_view text, std::size_t size, Quote quote)
{
    std::vector<std::uint8_t> bytes = parse_hex(what, text, quote);
    if (bytes.size() != size) {
        throw usage_error(std::string(what) + " must be " + std::to_string(size) + " bytes (" +
                          std::to_string(size * 2) + " hex digits), got " + std::to_string(bytes.size()));
    }
    return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

void write_hexdump(std::ostream& out, std::span<const std::uint8_t> bytes, std::int64_t first_offset)
{
    constexpr std::size_t per_line = 16;
    for (std::size_t line = 0; line < bytes.size(); line += per_line) {
        const std::span<const std::uint8_t> row = bytes.subspan(line, std::min(per_line, bytes.size() - line));
        std::array<char, 24> offset{};
        std::snprintf(offset.data(), offset.size(), "%08llx", static_cast<unsigned long long>(first_offset) + line);
        std::string text = std::string(offset.data()) + " ";
        std::string ascii;
        for (std::size_t column = 0; column < per_line; ++column) {
            text += column == per_line / 2 ? "  " : " ";
            if (column < row.size()) {
                text += to_hex(row.subspan(column, 1));
                const std::uint8_t byte = row[column];
                ascii += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
            } else {
                text += "  ";
            }
        }
        out << text << "  |" << ascii << "|\n";
    }
}

} // namespace volarin
