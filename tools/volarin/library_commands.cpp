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

void run_interfaces(const InterfacesOptions& options, Session& session)
{
    session.use_scanner();
    const std::vector<VLXSCAN_INTERFACE_STATUS> statuses =
        step("listing the interfaces", [] { return Device::GetInterfaces(); });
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
    report.write(session.console.out);
}

struct BaseInterfaceOptions {
    std::string number;
    bool json = false;
};

void run_base_interface(const BaseInterfaceOptions& options, Session& session)
{
    const std::optional<std::int32_t> wanted =
        options.number.empty() ? std::nullopt
                               : std::optional<std::int32_t>(parse_interface("base interface", options.number));
    session.use_scanner();
    if (wanted) {
        step("setting the base interface", [&] { Device::set_BaseInterface(*wanted); });
    }
    Report report(format_of(options.json));
    report.number("base_interface", Device::get_BaseInterface());
    report.write(session.console.out);
}

struct LogOptions {
    std::string mask;
    std::string level;
    std::optional<std::string> file;
    bool json = false;
};

void run_log(const LogOptions& options, Session& session)
{
    const LogMask mask = parse_log_mask(options.mask);
    const LogLevel level = parse_log_level(options.level);
    session.use_scanner();
    set_scanner_logging(mask, level, options.file);
    Report report(format_of(options.json));
    report.text("mask", log_mask_names(mask));
    report.text("level", log_level_name(level));
    if (options.file) {
        report.text("file", *options.file);
    }
    report.write(session.console.out);
}

} // namespace

void add_library_commands(CLI::App& app, Session& session)
{
    auto interfaces = std::make_shared<InterfacesOptions>();
    CLI::App* command = app.add_subcommand("interfaces", "List the interfaces that have a scanner connected");
    command->add_flag("--all", interfaces->all,
                      "List all " + std::to_string(VolarinHelper::InterfaceCount) + " interfaces with their status");
    add_json_option(*command, interfaces->json);
    command->callback([interfaces, &session] { run_interfaces(*interfaces, session); });

    auto base = std::make_shared<BaseInterfaceOptions>();
    command = app.add_subcommand("base-interface", "Show the base interface, or set it to N (" +
                                                       range_text(0, VolarinHelper::MaxInterfaceNumber) + ")");
    command->add_option("N", base->number, "The new base interface");
    add_json_option(*command, base->json);
    command->callback([base, &session] { run_base_interface(*base, session); });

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
    command->callback([log, &session] { run_log(*log, session); });
}

} // namespace volarin
