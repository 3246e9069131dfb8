// What the subcommands share: the console, the options every device command takes, and the
// device a command opens and disposes.
#pragma once

#include "report.hpp"

#include <VolarinHelper/VolarinHelper.hpp>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace volarin {

struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

struct DeviceOptions {
    std::string interface;
    bool json = false;
};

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
    explicit OpenDevice(const DeviceOptions& options);
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    ~OpenDevice() { m_device.Dispose(); }

    VolarinHelper::Device& operator*() noexcept { return m_device; }
    VolarinHelper::Device* operator->() noexcept { return &m_device; }

private:
    VolarinHelper::Device m_device;
};

// The byte areas as one field: hex in JSON, a hexdump in text.
void report_bytes(Report& report, std::span<const std::uint8_t> bytes, std::int64_t first_offset);

// Each group's subcommands. A subcommand's options are held by its callback, so they live as
// long as the application that parses into them.
void add_library_commands(CLI::App& app, Console& console);
void add_device_commands(CLI::App& app, Console& console);
void add_capture_command(CLI::App& app, Console& console);
void add_memory_commands(CLI::App& app, Console& console);
void add_serve_command(CLI::App& app, Console& console);

} // namespace volarin
