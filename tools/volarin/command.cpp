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
    command
        .add_option("--interface", options.interface,
                    "Open the scanner on interface N (" + range_text(0, VolarinHelper::MaxInterfaceNumber) +
                        "), not the default")
        ->type_name("N");
    add_json_option(command, options.json);
}

OpenDevice::OpenDevice(const DeviceOptions& options)
{
    const bool default_scanner = options.interface.empty();
    const std::int32_t interface = default_scanner ? 0 : parse_interface("interface", options.interface);
    try {
        if (default_scanner) {
            m_device.Open();
        } else {
            m_device.Open(interface);
        }
    } catch (const VolarinHelper::VolarinException& error) {
        const std::string which =
            default_scanner ? "the default scanner" : "the scanner on interface " + std::to_string(interface);
        throw VolarinHelper::VolarinException(error.get_ErrorCode(), "cannot open " + which + ": " + error.what());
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
