#include "command.hpp"

#include "arguments.hpp"
#include "hex.hpp"

#include <sstream>

namespace volarin {

void add_json_option(CLI::App& command, bool& json)
{
    command.add_flag("--json", json, "Print the result as one JSON object");
}

void add_device_options(CLI::App& command, DeviceOptions& options)
{
    command.add_option("--interface", options.interface, "Open the scanner on interface N (0 to 127), not the default")
        ->type_name("N");
    add_json_option(command, options.json);
}

OpenDevice::OpenDevice(const DeviceOptions& options)
{
    if (options.interface.empty()) {
        m_device.Open();
    } else {
        m_device.Open(parse_integer_in("interface", options.interface, 0, 127));
    }
}

void report_bytes(Report& report, std::span<const std::uint8_t> bytes, std::int64_t first_offset)
{
    if (report.is_json()) {
        report.text("data", to_hex(bytes));
        return;
    }
    std::ostringstream dump;
    write_hexdump(dump, bytes, first_offset);
    report.append_text(dump.str());
}

} // namespace volarin
