#include "app.hpp"

#include <VolarinHelper/Version.hpp>

#include "command.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "report.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace volarin {

namespace {

constexpr const char* exit_codes = "Exit codes:\n"
                                   "  0    success\n"
                                   "  1    any other failure, such as an output file that cannot be written\n"
                                   "  2    bad usage or input\n"
                                   "  3    the scanner library failed (its code and description are shown),\n"
                                   "       or delivered an image whose size does not match what it reported\n"
                                   "  4    no scanner library could be loaded\n"
                                   "  5    no finger arrived before --timeout\n"
                                   "  130  interrupted by Ctrl-C";

// Whether the command that ran, or a subcommand of it, was given --json.
bool json_asked(const CLI::App& app)
{
    for (const CLI::App* command : app.get_subcommands()) {
        const CLI::Option* json = command->get_option_no_throw("--json");
        if ((json != nullptr && json->count() > 0) || json_asked(*command)) {
            return true;
        }
    }
    return false;
}

struct Failure {
    ExitCode code;
    std::string message;
    std::string step;
    std::optional<std::int32_t> error_code;
    // What to do about it, on a line of its own.
    std::string hint;
};

// On standard error for people; with --json also as {"error": {...}} on standard output, which
// scripts read in place of the result.
int report_failure(Console& console, const CLI::App& app, const Failure& failure)
{
    console.err << "volarin: " << failure.message << '\n';
    if (!failure.hint.empty()) {
        console.err << "hint: " << failure.hint << '\n';
    }
    if (json_asked(app)) {
        Report report(Format::json);
        report.begin_object("error");
        report.text("message", failure.message);
        if (!failure.step.empty()) {
            report.text("step", failure.step);
        }
        if (failure.error_code) {
            report.number("code", *failure.error_code);
        }
        if (!failure.hint.empty()) {
            report.text("hint", failure.hint);
        }
        report.end_object();
        report.write(console.out);
    }
    return static_cast<int>(failure.code);
}

// The ways to name a scanner library, for a tool that found none.
std::string no_library_hint(const Session& session)
{
    if (session.library_chosen()) {
        return "";
    }
    return platform::maker_library_advice() +
           "--simulator runs on the simulated scanner; --library PATH or "
           "VOLARINHELPER_SCANNER_LIBRARY=/absolute/path loads the scanner library at PATH";
}

// The library's reason, without the ways of choosing that it names for programs: the hint
// names the tool's own.
std::string load_failure(const VolarinHelper::ScannerLibraryException& error)
{
    const std::string message = error.what();
    const std::size_t ways = message.find(". To use the simulated scanner instead");
    return ways == std::string::npos ? message : message.substr(0, ways);
}

std::vector<CLI::App*> commands_of(CLI::App& app)
{
    // Option groups are subcommands without a name.
    return app.get_subcommands([](const CLI::App* command) { return !command->get_name().empty(); });
}

std::string command_list(CLI::App& app)
{
    std::string names;
    for (const CLI::App* command : commands_of(app)) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

ToolError unknown_command(CLI::App& app, const std::string& name)
{
    return usage_error("unknown command '" + name + "'; the commands are " + command_list(app) +
                       " (volarin help COMMAND for each)");
}

// help [COMMAND [SUBCOMMAND]]: the help the command's --help shows.
void add_help_command(CLI::App& app, Console& console)
{
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* help = app.add_subcommand("help", "Show the help of volarin, or of a command");
    help->add_option("COMMAND", *words, "The command, and a subcommand of it (memory read)");
    help->callback([&app, words, &console] {
        CLI::App* shown = &app;
        std::string name = app.get_name();
        for (const std::string& word : *words) {
            const std::vector<CLI::App*> found =
                shown->get_subcommands([&](const CLI::App* command) { return command->check_name(word); });
            if (found.empty()) {
                throw unknown_command(*shown, word);
            }
            shown = found.front();
            name += " " + shown->get_name();
        }
        // App::help would show the help of the command that runs, which is this one.
        const std::string text = app.get_formatter()->make_help(shown, name, CLI::AppFormatMode::Normal);
        console.out << text << (text.ends_with('\n') ? "" : "\n");
    });
}

// "1.2.3" of 10203.
std::string dotted_version(std::int32_t version)
{
    return std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) + "." +
           std::to_string(version % 100);
}

// The tool's version, the loaded VolarinHelper's, and the scanner library that answers commands.
void print_version(Session& session)
{
    Console& console = session.console;
    console.out << "volarin " << dotted_version(VOLARINHELPER_VERSION) << "\nVolarinHelper "
                << dotted_version(VolarinHelper::LibraryVersion()) << '\n';
    try {
        session.use_scanner();
        const VolarinHelper::ScannerLibraryInfo library = VolarinHelper::ScannerLibrary::get_Loaded();
        console.out << "scanner library: " << library.Path << (library.IsSimulator ? " (the simulator)" : "") << '\n';
    } catch (const VolarinHelper::ScannerLibraryException& error) {
        console.out << "scanner library: none (" << error.what() << ")\n";
    }
}

} // namespace

int run(int argc, const char* const* argv, Console& console)
{
    CLI::App app("Drives a Volarin fingerprint scanner: what is connected, what it is, what it captures.\n"
                 "The maker's scanner library answers, found by the system's own search for it; --simulator\n"
                 "runs on the simulated scanner instead, and --library PATH on the scanner library at PATH.\n"
                 "Without either, VOLARINHELPER_SCANNER_LIBRARY=simulator or =/absolute/path chooses.",
                 "volarin");
    // The same command line everywhere: on Windows CLI11 would take a path such as /tmp/f.png
    // for an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(0, 1);
    app.footer(exit_codes);
    Session session(console);
    session.add_options(app);
    bool version = false;
    app.add_flag("--version", version, "Show the versions, and the scanner library that answers");
    app.parse_complete_callback([&session] { session.check_options(); });
    add_library_commands(app, session);
    add_device_commands(app, session);
    add_capture_command(app, session);
    add_memory_commands(app, session);
    add_quality_command(app, session);
    add_convert_command(app, session);
    add_recognition_commands(app, session);
    add_match_commands(app, session);
    add_serve_command(app, session);
    add_help_command(app, console);

    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ExtrasError&) {
            // A command's own stray arguments are CLI11's to report; a word where the command
            // should be is a misspelt command.
            const std::vector<std::string> extra = app.remaining();
            if (!app.get_subcommands().empty() || extra.empty() || extra.front().starts_with('-')) {
                throw;
            }
            throw unknown_command(app, extra.front());
        }
        if (app.get_subcommands().empty()) {
            if (!version) {
                throw usage_error("give a command: " + command_list(app) + " (volarin help COMMAND for each)");
            }
            print_version(session);
        }
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() != 0 && json_asked(app)) {
            return report_failure(console, app, {ExitCode::usage, error.what(), {}, {}, {}});
        }
        const int code = app.exit(error, console.out, console.err);
        return code == 0 ? 0 : static_cast<int>(ExitCode::usage);
    } catch (const ReportedFailure& error) {
        return static_cast<int>(error.code());
    } catch (const ToolError& error) {
        return report_failure(console, app, {error.code(), error.what(), {}, {}, {}});
    } catch (const StepFailure& error) {
        return report_failure(console, app,
                              {ExitCode::scanner_failure, error.what(), error.step(), error.get_ErrorCode(), {}});
    } catch (const VolarinHelper::VolarinException& error) {
        return report_failure(console, app,
                              {ExitCode::scanner_failure, describe_failure(error), {}, error.get_ErrorCode(), {}});
    } catch (const VolarinHelper::ScannerLibraryException& error) {
        return report_failure(console, app,
                              {ExitCode::no_scanner_library, load_failure(error), {}, {}, no_library_hint(session)});
    } catch (const VolarinHelper::ArgumentException& error) {
        return report_failure(console, app, {ExitCode::usage, error.what(), {}, {}, {}});
    } catch (const std::exception& error) {
        return report_failure(console, app, {ExitCode::failure, error.what(), {}, {}, {}});
    }
    if (!console.out.flush()) {
        return report_failure(console, app,
                              {ExitCode::failure, "cannot write the result to standard output", {}, {}, {}});
    }
    return static_cast<int>(ExitCode::success);
}

} // namespace volarin
