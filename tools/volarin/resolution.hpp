// --ppi N, the resolution of the files a command reads: it fills the resolution of a file that
// states none and overrides the one a file states, with a warning when the two differ. Every
// command that reads pictures or templates takes it so.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace volarin {

// Adds --ppi N to `command`, its text kept in `ppi` for parse_ppi().
void add_ppi_option(CLI::App& command, std::string& ppi);

// --ppi's value, 1 to 65535, or none when it is not given.
[[nodiscard]] std::optional<std::int32_t> parse_ppi(std::string_view text);

// The resolution of `file`, which states `stated` (or none): --ppi's where given, with a warning
// on `err` when the file states another; else the stated one; else the nominal 500 ppi.
[[nodiscard]] std::int32_t resolution_for(std::string_view file, std::optional<std::int32_t> stated,
                                          std::optional<std::int32_t> ppi, std::ostream& err);

} // namespace volarin
