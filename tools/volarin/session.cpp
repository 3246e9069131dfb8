#include "session.hpp"

#include "arguments.hpp"
#include "errors.hpp"
#include "platform.hpp"

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/ScannerLibrary.hpp>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <utility>

namespace volarin {

namespace {

using VolarinHelper::LogLevel;
using VolarinHelper::LogMask;

constexpr std::array<std::pair<std::string_view, LogMask>, 4> mask_names = {{{"off", LogMask::off},
                                                                             {"to_file", LogMask::to_file},
                                                                             {"to_aux", LogMask::to_aux},
                                                                             {"timestamp", LogMask::timestamp}}};

constexpr std::array<std::pair<std::string_view, LogLevel>, 3> level_names = {
    {{"minimum", LogLevel::minimum}, {"optimal", LogLevel::optimal}, {"full", LogLevel::full}}};

// Whether the simulator answers by a choice made before anything loads: --simulator, or the
// environment's choice. Only then does the tool give it a state file, so that nothing the
// tool sets up ever reaches a maker's library.
bool simulator_chosen(bool asked)
{
    const char* choice = std::getenv("VOLARINHELPER_SCANNER_LIBRARY");
    return asked || (choice != nullptr && std::string_view(choice) == "simulator");
}

// Gives the simulated scanner a per-user state file, unless VLXSIM_STATE names one already, so
// that one command's settings hold in the next as on a real scanner. Without a home folder the
// simulator keeps nothing between runs.
void keep_simulator_state()
{
    if (platform::has_environment("VLXSIM_STATE")) {
        return;
    }
    const std::filesystem::path home = platform::user_state_home();
    if (home.empty()) {
        return;
    }
    const std::filesystem::path folder = home / "volarin";
    try {
        platform::create_private_directory(folder);
    } catch (const std::exception& error) {
        throw ToolError(ExitCode::failure, std::string("cannot keep the simulated scanner's state: ") + error.what());
    }
    platform::set_environment("VLXSIM_STATE", (folder / "simulator.state").string());
}

} // namespace

LogMask parse_log_mask(const std::string& text)
{
    LogMask mask = LogMask::off;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        mask |= parse_choice<LogMask>("each part of the log mask", name, std::span(mask_names));
        if (comma == std::string::npos) {
            return mask;
        }
        start = comma + 1;
    }
}

std::string log_mask_names(LogMask mask)
{
    std::string names;
    for (const auto& [name, bit] : mask_names) {
        if (bit != LogMask::off && (mask & bit) == bit) {
            names += (names.empty() ? "" : ",") + std::string(name);
        }
    }
    return names.empty() ? "off" : names;
}

LogLevel parse_log_level(const std::string& text)
{
    return parse_choice<LogLevel>("log level", text, std::span(level_names));
}

std::string_view log_level_name(LogLevel level)
{
    for (const auto& [name, value] : level_names) {
        if (value == level) {
            return name;
        }
    }
    return "unknown";
}

void set_scanner_logging(LogMask mask, LogLevel level, const std::optional<std::string>& file)
{
    // The library takes the name as a view; the option's string outlives the call.
    const std::optional<std::string_view> name = file ? std::optional<std::string_view>(*file) : std::nullopt;
    if (!VolarinHelper::Device::SetLoggingFacilityLevel(mask, level, name)) {
        throw ToolError(ExitCode::scanner_failure, "the scanner library refused the logging settings");
    }
}

void Session::add_options(CLI::App& app)
{
    CLI::Option* simulator =
        app.add_flag("--simulator", m_simulator, "Run on the simulated scanner installed with VolarinHelper");
    app.add_option("--library", m_library, "Run on the scanner library in the file PATH; no search is made")
        ->type_name("PATH")
        ->excludes(simulator);
    CLI::Option* log =
        app.add_option("--log", m_log_file, "Let the scanner library log the command to FILE")->type_name("FILE");
    app.add_option("--log-mask", m_log_mask_text,
                   "With --log: where to log, joined by commas: to_file, to_aux, timestamp (default to_file,timestamp)")
        ->type_name("LIST")
        ->needs(log);
    app.add_option("--log-level", m_log_level_text, "With --log: minimum, optimal or full (default full)")
        ->type_name("LEVEL")
        ->needs(log);
}

void Session::check_options()
{
    m_log_mask = parse_log_mask(m_log_mask_text);
    m_log_level = parse_log_level(m_log_level_text);
}

void Session::use_scanner()
{
    if (m_ready) {
        return;
    }
    if (simulator_chosen(m_simulator)) {
        keep_simulator_state();
    }
    if (m_simulator) {
        VolarinHelper::ScannerLibrary::UseSimulator();
    } else if (m_library) {
        VolarinHelper::ScannerLibrary::Use(platform::path_of(*m_library));
    }
    if (VolarinHelper::ScannerLibrary::get_Loaded().IsSimulator && !m_simulator) {
        console.err << "note: the simulated scanner is answering\n";
    }
    if (m_log_file) {
        set_scanner_logging(m_log_mask, m_log_level, m_log_file);
    }
    m_ready = true;
}

} // namespace volarin
