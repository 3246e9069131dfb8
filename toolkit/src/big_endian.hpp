// The big-endian fields of the record formats.
#pragma once

#include <VolarinHelper/Types.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace VolarinHelper::Toolkit::detail {

// Appends the low `bytes` bytes of `value`, most significant first.
inline void put_big_endian(ByteArray& out, std::uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The `bytes` bytes at `offset`, which the caller has checked lie within `data`.
inline std::uint64_t get_big_endian(std::span<const std::uint8_t> data, std::size_t offset, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | data[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

} // namespace VolarinHelper::Toolkit::detail
