// What every command shares: the console, and the options given before the command, which
// choose and set up the scanner library for it.
#pragma once

#include <VolarinHelper/Enums.hpp>

#include <CLI/CLI.hpp>

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace volarin {

struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// "to_file,timestamp": the names joined by commas, as --log-mask and `log --mask` take them.
[[nodiscard]] VolarinHelper::LogMask parse_log_mask(const std::string& text);
[[nodiscard]] std::string log_mask_names(VolarinHelper::LogMask mask);
[[nodiscard]] VolarinHelper::LogLevel parse_log_level(const std::string& text);
[[nodiscard]] std::string_view log_level_name(VolarinHelper::LogLevel level);

// Sets the scanner library's own logging; a refusal exits 3.
void set_scanner_logging(VolarinHelper::LogMask mask, VolarinHelper::LogLevel level,
                         const std::optional<std::string>& file);

class Session {
public:
    explicit Session(Console& console) : console(console) {}

    // --simulator and --log with its settings, on the application itself.
    void add_options(CLI::App& app);
    // Once the arguments are parsed: checks the global options' values.
    void check_options();
    // --simulator or --library: the tool chose the scanner library.
    [[nodiscard]] bool library_chosen() const noexcept { return m_simulator || m_library; }

    // Right before a command's first call into the scanner library: chooses it, says when the
    // simulator answers unasked, and sets the logging asked for. Once; later calls do nothing.
    void use_scanner();

    Console& console;

private:
    bool m_simulator = false;
    std::optional<std::string> m_library;
    std::optional<std::string> m_log_file;
    std::string m_log_mask_text = "to_file,timestamp";
    std::string m_log_level_text = "full";
    VolarinHelper::LogMask m_log_mask = VolarinHelper::LogMask::off;
    VolarinHelper::LogLevel m_log_level = VolarinHelper::LogLevel::full;
    bool m_ready = false;
};

} // namespace volarin
