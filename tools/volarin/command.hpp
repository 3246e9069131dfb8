// What the subcommands share: the options every device command takes, the device a command
// opens and disposes, and failures that name the step that failed.
#pragma once

#include "report.hpp"
#include "session.hpp"

#include <VolarinHelper/VolarinHelper.hpp>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace volarin {

struct DeviceOptions {
    std::string interface;
    bool json = false;
};

// -o FILE (required), --format F and --bitrate B of a command that writes an image file.
struct ImageOutputOptions {
    std::string output;
    std::string format;
    std::string bit_rate;
};
void add_image_output_options(CLI::App& command, ImageOutputOptions& options);

// --interface N and --json.
void add_device_options(CLI::App& command, DeviceOptions& options);
void add_json_option(CLI::App& command, bool& json);

[[nodiscard]] inline Format format_of(bool json)
{
    return json ? Format::json : Format::text;
}

// The scanner on the chosen interface, or the default one, open for one command and disposed
// when the command ends, however it ends.
class OpenDevice {
public:
    OpenDevice(const DeviceOptions& options, Session& session);
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    ~OpenDevice() { m_device.Dispose(); }

    VolarinHelper::Device& operator*() noexcept { return m_device; }
    VolarinHelper::Device* operator->() noexcept { return &m_device; }

private:
    VolarinHelper::Device m_device;
};

// A scanner-library failure as one step of a command: "reading the serial number: the scanner
// library reported error 5 (0x00000005): ...", with the error code and the step kept.
class StepFailure : public VolarinHelper::VolarinException {
public:
    StepFailure(std::string_view step, const VolarinHelper::VolarinException& error);

    [[nodiscard]] const std::string& step() const noexcept { return m_step; }

private:
    std::string m_step;
};

[[nodiscard]] StepFailure step_failure(std::string_view step, const VolarinHelper::VolarinException& error);

// A scanner-library failure in words, beginning in lower case to continue a sentence. The
// simulator's own codes are told by what they mean; any other code keeps the system's
// description, which the library's message carries.
[[nodiscard]] std::string describe_failure(const VolarinHelper::VolarinException& error);

// Runs `action`, naming `step` in its failure.
template <typename Action>
decltype(auto) step(std::string_view what, Action&& action)
{
    try {
        return std::forward<Action>(action)();
    } catch (const VolarinHelper::VolarinException& error) {
        throw step_failure(what, error);
    }
}

// Whether a finger lies on the scanner. The library reports a failed query as no finger, so a
// false with a last error is taken for the failure it is (exit 3).
[[nodiscard]] bool finger_present(VolarinHelper::Device& device);

// The byte areas as one field: hex in JSON, a hexdump in text.
void report_bytes(Report& report, std::span<const std::uint8_t> bytes, std::int64_t first_offset);

// Each group's subcommands. A subcommand's options are held by its callback, so they live as
// long as the application that parses into them.
void add_library_commands(CLI::App& app, Session& session);
void add_device_commands(CLI::App& app, Session& session);
void add_capture_command(CLI::App& app, Session& session);
void add_memory_commands(CLI::App& app, Session& session);
void add_quality_command(CLI::App& app, Session& session);
void add_convert_command(CLI::App& app, Session& session);
void add_recognition_commands(CLI::App& app, Session& session);
void add_match_commands(CLI::App& app, Session& session);
void add_serve_command(CLI::App& app, Session& session);

} // namespace volarin
