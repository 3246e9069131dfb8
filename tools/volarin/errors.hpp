// The failures the tool reports, each with the exit code that scripts can rely on.
#pragma once

#include <stdexcept>
#include <string>

namespace volarin {

enum class ExitCode : int {
    success = 0,
    failure = 1,            // anything else: a file that cannot be written, an unexpected error
    usage = 2,              // bad usage or input
    scanner_failure = 3,    // the scanner library failed, or delivered something inconsistent
    no_scanner_library = 4, // no scanner library could be loaded
    timed_out = 5,          // no finger arrived in time
    interrupted = 130,      // Ctrl-C, as a shell reports a process ended by SIGINT
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}

    [[nodiscard]] ExitCode code() const noexcept { return m_code; }

private:
    ExitCode m_code;
};

// A failure that the command has shown already, item by item in its result and on standard
// error: only the exit code is left, and no JSON error follows the result.
class ReportedFailure : public ToolError {
public:
    using ToolError::ToolError;
};

// Bad usage or input; the message names the value and what is allowed.
[[nodiscard]] inline ToolError usage_error(const std::string& message)
{
    return ToolError(ExitCode::usage, message);
}

} // namespace volarin
