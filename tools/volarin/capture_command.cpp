// capture: waits for a finger if asked, takes an image, a dark image or a frame, writes the file.
#include "arguments.hpp"
#include "command.hpp"
#include "files.hpp"
#include "image.hpp"
#include "terminal.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace volarin {

namespace {

using Clock = std::chrono::steady_clock;

struct CaptureOptions {
    DeviceOptions device;
    std::string dose;
    bool dark = false;
    bool frame = false;
    bool wait = false;
    std::string timeout;
    std::string output;
    std::string format;
};

constexpr std::int32_t default_dose = 4;
constexpr auto poll_interval = std::chrono::milliseconds(50);

// Polls until a finger lies on the scanner, for at most `timeout_seconds` (infinity: no limit). On a terminal a spinner
// and the elapsed time show that the tool is alive; the line is cleared again however the wait ends.
void wait_for_finger(VolarinHelper::Device& device, double timeout_seconds, std::ostream& progress, bool show_progress)
{
    const InterruptFlag interrupt;
    const Clock::time_point start = Clock::now();
    static constexpr std::array spinner = {'|', '/', '-', '\\'};
    std::size_t turn = 0;
    const auto clear_line = [&] {
        if (show_progress) {
            progress << '\r' << std::string(60, ' ') << '\r' << std::flush;
        }
    };
    while (!finger_present(device)) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (interrupt.raised()) {
            clear_line();
            throw ToolError(ExitCode::interrupted, "interrupted while waiting for a finger");
        }
        if (elapsed >= timeout_seconds) {
            clear_line();
            std::array<char, 32> seconds{};
            std::snprintf(seconds.data(), seconds.size(), "%g", timeout_seconds);
            throw ToolError(ExitCode::timed_out,
                            std::string("no finger on the scanner within ") + seconds.data() + " s");
        }
        if (show_progress) {
            std::array<char, 80> line{};
            std::snprintf(line.data(), line.size(), "\r%c waiting for a finger on the scanner, %.1f s (Ctrl-C to stop)",
                          spinner[turn++ % spinner.size()], elapsed);
            progress << line.data() << std::flush;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    clear_line();
}

// What the capture is, for messages.
std::string_view kind_of(const CaptureOptions& options)
{
    return options.dark ? "dark image" : (options.frame ? "frame" : "image");
}

// An image or a frame taken with no finger shows the empty sensor: still written, since that
// may be what is wanted, but never mistaken for a fingerprint.
void warn_without_finger(VolarinHelper::Device& device, std::ostream& err)
{
    try {
        if (!finger_present(device)) {
            err << "warning: no finger lies on the scanner; the image shows the empty sensor\n";
        }
    } catch (const VolarinHelper::VolarinException& error) {
        err << "warning: " << error.what() << '\n';
    }
}

void run_capture(const CaptureOptions& options, Session& session)
{
    Console& console = session.console;
    const ImageFormat format = image_format_for(options.output, options.format);
    const std::int32_t dose = options.dose.empty() ? default_dose : parse_dose(options.dose);
    const double timeout =
        options.timeout.empty() ? std::numeric_limits<double>::infinity() : parse_seconds("timeout", options.timeout);

    OpenDevice device(options.device, session);
    if (options.wait) {
        wait_for_finger(*device, timeout, console.err, stderr_is_terminal());
    } else if (!options.dark) {
        warn_without_finger(*device, console.err);
    }
    const VolarinHelper::Size size = step("reading the image size", [&] { return device->get_ImageSize(); });
    const VolarinHelper::ByteArray pixels = step("capturing the " + std::string(kind_of(options)), [&] {
        return options.dark ? device->GetDarkImage() : (options.frame ? device->GetFrame() : device->GetImage(dose));
    });
    write_output(options.output, encode_image(format, size, pixels), console.out);

    Report report(format_of(options.device.json));
    report.text("file", options.output);
    report.text("kind", options.dark ? "dark" : (options.frame ? "frame" : "image"));
    if (!options.dark && !options.frame) {
        report.number("dose", dose);
    }
    report.number("width", size.Width);
    report.number("height", size.Height);
    // The image took standard output; what was captured goes beside it.
    report.write(is_standard_output(options.output) ? console.err : console.out);
}

} // namespace

void add_capture_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<CaptureOptions>();
    CLI::App* command = app.add_subcommand("capture", "Capture a fingerprint image, a dark image or a frame to a file");
    command->footer("The file's extension chooses the format, .png or .pgm (8-bit grey), unless --format does.\n"
                    "A file is replaced only once the whole image is written; -o - writes to standard output.");
    CLI::Option* dose =
        command
            ->add_option("--dose", options->dose,
                         "Capture a fingerprint image at this dose, " +
                             range_text(VolarinHelper::MinDose, VolarinHelper::MaxDose) + " (default " +
                             std::to_string(default_dose) + ")")
            ->type_name(std::to_string(VolarinHelper::MinDose) + ".." + std::to_string(VolarinHelper::MaxDose));
    CLI::Option* dark = command->add_flag("--dark", options->dark, "Capture a dark image instead");
    CLI::Option* frame = command->add_flag("--frame", options->frame, "Capture a frame instead");
    dose->excludes(dark)->excludes(frame);
    dark->excludes(frame);
    CLI::Option* wait = command->add_flag("--wait", options->wait, "Wait until a finger lies on the scanner first");
    command->add_option("--timeout", options->timeout, "Give up waiting after SECONDS (exit 5); default: wait on")
        ->type_name("SECONDS")
        ->needs(wait);
    command
        ->add_option("-o,--output", options->output, "The image file to write (.png or .pgm), or - for standard output")
        ->required()
        ->type_name("FILE");
    command->add_option("--format", options->format, "png or pgm, whatever the file's name")->type_name("FORMAT");
    add_device_options(*command, options->device);
    command->callback([options, &session] { run_capture(*options, session); });
}

} // namespace volarin
