#include "command.hpp"

#include "arguments.hpp"
#include "hex.hpp"

#include <cctype>
#include <sstream>

namespace volarin {

void add_json_option(CLI::App& command, bool& json)
{
    command.add_flag("--json", json, "Print the result as one JSON object");
}

void add_interface_option(CLI::App& command, std::string& interface)
{
    command
        .add_option("--interface", interface,
                    "Open the scanner on interface N (" + range_text(0, VolarinHelper::MaxInterfaceNumber) +
                        "), not the default")
        ->type_name("N");
}

void add_device_options(CLI::App& command, DeviceOptions& options)
{
    add_interface_option(command, options.interface);
    add_json_option(command, options.json);
}

OpenDevice::OpenDevice(const DeviceOptions& options, Session& session)
{
    const bool default_scanner = options.interface.empty();
    const std::int32_t interface = default_scanner ? 0 : parse_interface("interface", options.interface);
    session.use_scanner();
    step(default_scanner ? "opening the default scanner"
                         : "opening the scanner on interface " + std::to_string(interface),
         [&] {
             if (default_scanner) {
                 m_device.Open();
             } else {
                 m_device.Open(interface);
             }
         });
}

VolarinHelper::VolarinException step_failure(std::string_view step, const VolarinHelper::VolarinException& error)
{
    std::string message = error.what();
    // "The scanner library reported ..." continues the sentence the step begins.
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) != 0 &&
        std::islower(static_cast<unsigned char>(message[1])) != 0) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return {error.get_ErrorCode(), std::string(step) + ": " + message};
}

bool finger_present(VolarinHelper::Device& device)
{
    constexpr std::string_view asking = "asking whether a finger lies on the scanner";
    if (step(asking, [&] { return device.get_IsFingerPresent(); })) {
        return true;
    }
    const std::int32_t code = device.get_LastErrorCode();
    if (code != 0) {
        throw step_failure(asking, VolarinHelper::VolarinException(code));
    }
    return false;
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
