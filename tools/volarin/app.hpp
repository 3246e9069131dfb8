// The volarin command line: parses the arguments, runs one subcommand, and maps every failure
// to its message on the error stream and its exit code.
#pragma once

#include "command.hpp"

namespace volarin {

[[nodiscard]] int run(int argc, const char* const* argv, Console& console);

} // namespace volarin
