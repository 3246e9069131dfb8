// What a simulated scanner keeps across processes, and the file format that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlxsim {

using SevenBytes = std::array<std::uint8_t, 7>;

// The part of one scanner that survives across processes.
struct ScannerState {
    std::uint32_t options = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    SevenBytes plain{};
    SevenBytes secret{};
    SevenBytes code{};
    std::vector<std::uint8_t> memory;
};

struct PersistentState {
    std::int32_t base_interface = 0;
    std::map<std::int32_t, ScannerState> scanners; // by interface number
};

// Magic, version, payload length and CRC-32, then the payload, all little-endian.
[[nodiscard]] std::vector<std::uint8_t> encode(const PersistentState& state);

// The state, or nullopt with `reason` saying what is wrong with the bytes.
[[nodiscard]] std::optional<PersistentState> decode(std::span<const std::uint8_t> bytes, std::string& reason);

} // namespace vlxsim
