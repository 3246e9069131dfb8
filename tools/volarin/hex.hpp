// Bytes to and from hex text, and the hexdump shown on the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volarin {

// Whether an error message may quote the text: an authorization code must never appear.
enum class Quote { text, nothing };

// The value of one hex digit, either case, or -1.
[[nodiscard]] int hex_digit_value(char digit);

// Pairs of hex digits, either case; whitespace between pairs is ignored ("00 1a FF").
// `what` names the value in messages.
[[nodiscard]] std::vector<std::uint8_t> parse_hex(std::string_view what, std::string_view text,
                                                  Quote quote = Quote::text);

// `parse_hex` of exactly `size` bytes.
[[nodiscard]] std::vector<std::uint8_t> parse_hex_of_size(std::string_view what, std::string_view text,
                                                          std::size_t size, Quote quote = Quote::text);

// Lower-case digits, no separators.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Sixteen bytes a line: offset, hex in two groups of eight, then the printable ASCII
// ("00000010  41 42 ...  |AB..|"). `first_offset` is the offset of the first byte.
void write_hexdump(std::ostream& out, std::span<const std::uint8_t> bytes, std::int64_t first_offset);

} // namespace volarin
