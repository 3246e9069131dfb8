// Reading input files and writing output files so that a failure never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace volarin {

// The whole file; one that cannot be read is bad input (exit 2), named with the reason.
[[nodiscard]] std::vector<std::uint8_t> read_input_file(const std::filesystem::path& path);

// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`: the
// file is either the old one or complete. A failure removes the temporary file and exits 1.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace volarin
