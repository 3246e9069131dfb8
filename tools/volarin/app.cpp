#include "app.hpp"

#include <VolarinHelper/Version.hpp>

#include "errors.hpp"

#include <exception>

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

int report_failure(Console& console, ExitCode code, const std::string& message)
{
    console.err << "volarin: " << message << '\n';
    return static_cast<int>(code);
}

} // namespace

int run(int argc, const char* const* argv, Console& console)
{
    CLI::App app("Drives a Volarin fingerprint scanner: what is connected, what it is, what it captures.\n"
                 "Without a scanner library of the maker's on the loader's path, the simulated scanner answers.",
                 "volarin");
    app.set_version_flag("--version", "volarin " VOLARINHELPER_VERSION_STRING);
    app.require_subcommand(1);
    app.footer(exit_codes);
    add_library_commands(app, console);
    add_device_commands(app, console);
    add_capture_command(app, console);
    add_memory_commands(app, console);
    add_serve_command(app, console);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, console.out, console.err);
        return code == 0 ? 0 : static_cast<int>(ExitCode::usage);
    } catch (const ToolError& error) {
        return report_failure(console, error.code(), error.what());
    } catch (const VolarinHelper::VolarinException& error) {
        return report_failure(console, ExitCode::scanner_failure, error.what());
    } catch (const VolarinHelper::ScannerLibraryException& error) {
        return report_failure(console, ExitCode::no_scanner_library, error.what());
    } catch (const VolarinHelper::ArgumentException& error) {
        return report_failure(console, ExitCode::usage, error.what());
    } catch (const std::exception& error) {
        return report_failure(console, ExitCode::failure, error.what());
    }
    if (!console.out.flush()) {
        return report_failure(console, ExitCode::failure, "cannot write the result to standard output");
    }
    return static_cast<int>(ExitCode::success);
}

} // namespace volarin
