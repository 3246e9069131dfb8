// The scanner library's device-less functions: interfaces, base interface and logging.
#include "arguments.hpp"
#include "command.hpp"

#include <cstddef>
#include <optional>

namespace volarin {

namespace {

using VolarinHelper::Device;
using VolarinHelper::LogLevel;
using VolarinHelper::LogMask;
using VolarinHelper::VLXSCAN_INTERFACE_STATUS;

struct InterfacesOptions {
    bool all = false;
    bool json = false;
};

void run_interfaces(const InterfacesOptions& options, Console& console)
{
    const std::vector<VLXSCAN_INTERFACE_STATUS> statuses = Device::GetInterfaces();
    Report report(format_of(options.json));
    report.begin_array("interfaces");
    for (std::size_t number = 0; number < statuses.size(); ++number) {
        const VLXSCAN_INTERFACE_STATUS status = statuses[number];
        const bool connected = status == VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_CONNECTED;
        if (!connected && !options.all) {
            continue;
        }
        report.begin_item();
        report.number("interface", static_cast<std::int64_t>(number));
        if (connected) {
            report.text("status", "connected");
        } else if (status == VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_DISCONNECTED) {
            report.text("status", "disconnected");
        } else {
            // The library may report more than the two states it documents; show what it said.
            report.text("status", "unknown");
            report.number("code", static_cast<std::int64_t>(status));
        }
        report.end_item();
    }
    report.end_array();
    report.write(console.out);
}

struct BaseInterfaceOptions {
    std::string number;
    bool json = false;
};

void run_base_interface(const BaseInterfaceOptions& options, Console& console)
{
    if (!options.number.empty()) {
        Device::set_BaseInterface(parse_interface("base interface", options.number));
    }
    Report report(format_of(options.json));
    report.number("base_interface", Device::get_BaseInterface());
    report.write(console.out);
}

struct LogOptions {
    std::string mask;
    std::string level;
    std::optional<std::string> file;
    bool json = false;
};

LogMask parse_log_mask(const std::string& text)
{
    LogMask mask = LogMask::off;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        mask |= parse_choice<LogMask>("each part of the log mask", name,
                                      {{"off", LogMask::off},
                                       {"to_file", LogMask::to_file},
                                       {"to_aux", LogMask::to_aux},
                                       {"timestamp", LogMask::timestamp}});
        if (comma == std::string::npos) {
            return mask;
        }
        start = comma + 1;
    }
}

void run_log(const LogOptions& options, Console& console)
{
    const LogMask mask = parse_log_mask(options.mask);
    const LogLevel level = parse_choice<LogLevel>(
        "log level", options.level,
        {{"minimum", LogLevel::minimum}, {"optimal", LogLevel::optimal}, {"full", LogLevel::full}});
    if (!Device::SetLoggingFacilityLevel(mask, level, options.file)) {
        throw ToolError(ExitCode::scanner_failure, "the scanner library refused the logging settings");
    }
    Report report(format_of(options.json));
    report.number("mask", static_cast<std::int64_t>(mask));
    report.number("level", static_cast<std::int64_t>(level));
    if (options.file) {
        report.text("file", *options.file);
    }
    report.write(console.out);
}

} // namespace

void add_library_commands(CLI::App& app, Console& console)
{
    auto interfaces = std::make_shared<InterfacesOptions>();
    CLI::App* command = app.add_subcommand("interfaces", "List the interfaces that have a scanner connected");
    command->add_flag("--all", interfaces->all,
                      "List all " + std::to_string(VolarinHelper::InterfaceCount) + " interfaces with their status");
    add_json_option(*command, interfaces->json);
    command->callback([interfaces, &console] { run_interfaces(*interfaces, console); });

    auto base = std::make_shared<BaseInterfaceOptions>();
    command = app.add_subcommand("base-interface", "Show the base interface, or set it to N (" +
                                                       range_text(0, VolarinHelper::MaxInterfaceNumber) + ")");
    command->add_option("N", base->number, "The new base interface");
    add_json_option(*command, base->json);
    command->callback([base, &console] { run_base_interface(*base, console); });

    auto log = std::make_shared<LogOptions>();
    command = app.add_subcommand("log", "Configure the scanner library's own logging");
    command->add_option("--mask", log->mask, "Where to log, joined by commas: off, to_file, to_aux, timestamp")
        ->required()
        ->type_name("LIST");
    command->add_option("--level", log->level, "How much to log: minimum, optimal or full")
        ->required()
        ->type_name("LEVEL");
    command->add_option("--file", log->file, "The log file the scanner library writes")->type_name("PATH");
    add_json_option(*command, log->json);
    command->callback([log, &console] { run_log(*log, console); });
}

} // namespace volarin
