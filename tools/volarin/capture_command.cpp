// capture: waits for a finger if asked, takes an image (or captures until one is good enough), a
// dark image or a frame, judges it and writes the file.
#include "arguments.hpp"
#include "command.hpp"
#include "files.hpp"
#include "image.hpp"
#include "terminal.hpp"

#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace volarin {

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

struct CaptureOptions {
    DeviceOptions device;
    std::string dose;
    bool dark = false;
    bool frame = false;
    bool wait = false;
    bool automatic = false;
    std::string min_quality;
    std::string attempts;
    std::string timeout;
    ImageOutputOptions file;
};

constexpr std::int32_t default_dose = 4;
constexpr std::int32_t most_attempts = 100;
const std::int32_t default_attempts = Toolkit::AutoCaptureOptions{}.MaxAttempts;
constexpr auto poll_interval = std::chrono::milliseconds(50);

// "3 s", "0.5 s".
std::string seconds_text(double seconds)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g s", seconds);
    return text.data();
}

std::chrono::milliseconds timeout_of(double seconds)
{
    const double milliseconds = std::ceil(seconds * 1000);
    return milliseconds >= static_cast<double>(Toolkit::WaitOptions::NoTimeout.count())
               ? Toolkit::WaitOptions::NoTimeout
               : std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

ToolError no_finger_within(double seconds)
{
    return ToolError(ExitCode::timed_out, "no finger on the scanner within " + seconds_text(seconds));
}

void wait_for_finger(VolarinHelper::Device& device, double timeout_seconds, Console& console)
{
    const LiveLine live(console.err, stderr_is_terminal(), "waiting for a finger on the scanner");
    bool arrived = false;
    try {
        arrived = step("asking whether a finger lies on the scanner", [&] {
            return Toolkit::WaitForFinger(device, {timeout_of(timeout_seconds), poll_interval, live.stop_token()});
        });
    } catch (const Toolkit::OperationCanceledException&) {
        throw ToolError(ExitCode::interrupted, "interrupted while waiting for a finger");
    }
    if (!arrived) {
        throw no_finger_within(timeout_seconds);
    }
}

struct Capture {
    Toolkit::Image image;
    Toolkit::Quality quality;
    std::int32_t dose = 0;
    std::int32_t attempts = 0;
    bool accepted = false;
};

// Captures until the score reaches `min_quality`, at most `attempts` times; on a terminal the
// line shows each attempt as it is judged.
Capture capture_automatically(VolarinHelper::Device& device, const CaptureOptions& options, std::int32_t dose,
                              double timeout_seconds, Console& console)
{
    LiveLine live(console.err, stderr_is_terminal(), "waiting for a finger on the scanner");
    Toolkit::AutoCaptureOptions automatic;
    automatic.MinQuality = options.min_quality.empty() ? Toolkit::AcceptQuality
                                                       : parse_integer_in("min-quality", options.min_quality, 0, 100);
    automatic.MaxAttempts =
        options.attempts.empty() ? default_attempts : parse_integer_in("attempts", options.attempts, 1, most_attempts);
    automatic.InitialDose = dose;
    automatic.Timeout = timeout_of(timeout_seconds);
    automatic.PollInterval = poll_interval;
    automatic.Stop = live.stop_token();
    automatic.Progress = [&](const Toolkit::CaptureAttempt& attempt) {
        live.set("attempt " + std::to_string(attempt.Attempt) + " of " + std::to_string(automatic.MaxAttempts) +
                 ": dose " + std::to_string(attempt.Dose) + ", quality " + std::to_string(attempt.Quality.Score) +
                 ", " + Toolkit::DescribeFeedback(attempt.Quality.Feedback));
    };
    Capture capture;
    try {
        capture.image = checked_image([&] {
            Toolkit::CaptureResult result =
                step("capturing until the image is good", [&] { return Toolkit::AutoCapture(device, automatic); });
            capture.quality = std::move(result.Quality);
            capture.dose = result.Dose;
            capture.attempts = result.Attempts;
            capture.accepted = result.Accepted;
            return std::move(result.Image);
        });
    } catch (const Toolkit::TimeoutException&) {
        throw no_finger_within(timeout_seconds);
    } catch (const Toolkit::OperationCanceledException&) {
        throw ToolError(ExitCode::interrupted, "interrupted while capturing");
    }
    return capture;
}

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

Capture capture_once(VolarinHelper::Device& device, const CaptureOptions& options, std::int32_t dose)
{
    Capture capture;
    capture.image = checked_image([&] {
        return step("capturing the " + std::string(kind_of(options)), [&] {
            return options.dark ? Toolkit::CaptureDarkImage(device)
                                : (options.frame ? Toolkit::CaptureFrame(device) : Toolkit::CaptureImage(device, dose));
        });
    });
    capture.quality = Toolkit::AssessQuality(capture.image);
    capture.dose = dose;
    return capture;
}

void run_capture(const CaptureOptions& options, Session& session)
{
    Console& console = session.console;
    if (!options.timeout.empty() && !options.wait && !options.automatic) {
        throw usage_error("--timeout needs --wait or --auto");
    }
    const ImageFormat format = image_format_for(options.file.output, options.file.format);
    const std::optional<double> bit_rate = parse_bit_rate(options.file.bit_rate);
    check_output_target(options.file.output);
    const std::int32_t dose = options.dose.empty() ? default_dose : parse_dose(options.dose);
    const double timeout =
        options.timeout.empty() ? std::numeric_limits<double>::infinity() : parse_seconds("timeout", options.timeout);

    OpenDevice device(options.device, session);
    Capture capture;
    if (options.automatic) {
        capture = capture_automatically(*device, options, dose, timeout, console);
    } else {
        if (options.wait) {
            wait_for_finger(*device, timeout, console);
        } else if (!options.dark) {
            warn_without_finger(*device, console.err);
        }
        capture = capture_once(*device, options, dose);
    }
    write_output(options.file.output, encode_image(format, capture.image, capture.quality.Score, bit_rate),
                 console.out);
    if (options.automatic && !capture.accepted) {
        console.err << "warning: no attempt reached the minimum quality; the best one, of quality "
                    << capture.quality.Score << ", is written\n";
    }

    Report report(format_of(options.device.json));
    report.text("file", options.file.output);
    report.text("kind", options.dark ? "dark" : (options.frame ? "frame" : "image"));
    if (!options.dark && !options.frame) {
        report.number("dose", capture.dose);
    }
    report.number("width", capture.image.Width);
    report.number("height", capture.image.Height);
    report.number("quality", capture.quality.Score);
    report.text("feedback", Toolkit::DescribeFeedback(capture.quality.Feedback));
    if (options.automatic) {
        report.number("attempts", capture.attempts);
        report.flag("accepted", capture.accepted);
    }
    // The image took standard output; what was captured goes beside it.
    report.write(is_standard_output(options.file.output) ? console.err : console.out);
}

} // namespace

void add_capture_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<CaptureOptions>();
    CLI::App* command = app.add_subcommand("capture", "Capture a fingerprint image, a dark image or a frame to a file");
    command->footer(
        "The file's extension chooses the format, .png or .pgm (8-bit grey), .wsq (the FBI's WSQ, at\n"
        "--bitrate bits per pixel, default 0.75) or .iso (an ISO/IEC 19794-4 finger image record), unless\n"
        "--format does. A file is replaced only once the whole image is\n"
        "written; -o - writes to standard output. Every capture is judged: its quality (0 to 100, " +
        std::to_string(Toolkit::AcceptQuality) +
        " or more\nis good) and what to do about it are shown.\n"
        "--auto waits for the finger, then captures until the quality reaches --min-quality, moving the dose\n"
        "for an image that is too light or too dark, and writes the best attempt.");
    CLI::Option* dose =
        command
            ->add_option("--dose", options->dose,
                         "Capture a fingerprint image at this dose, " +
                             range_text(VolarinHelper::MinDose, VolarinHelper::MaxDose) + " (default " +
                             std::to_string(default_dose) + "); with --auto the first dose")
            ->type_name(std::to_string(VolarinHelper::MinDose) + ".." + std::to_string(VolarinHelper::MaxDose));
    CLI::Option* dark = command->add_flag("--dark", options->dark, "Capture a dark image instead");
    CLI::Option* frame = command->add_flag("--frame", options->frame, "Capture a frame instead");
    dose->excludes(dark)->excludes(frame);
    dark->excludes(frame);
    CLI::Option* wait = command->add_flag("--wait", options->wait, "Wait until a finger lies on the scanner first");
    CLI::Option* automatic = command->add_flag("--auto", options->automatic,
                                               "Wait for the finger, then capture until the image is good enough");
    automatic->excludes(dark)->excludes(frame)->excludes(wait);
    command
        ->add_option("--min-quality", options->min_quality,
                     "With --auto: the quality to reach, 0 to 100 (default " + std::to_string(Toolkit::AcceptQuality) +
                         ")")
        ->type_name("Q")
        ->needs(automatic);
    command
        ->add_option("--attempts", options->attempts,
                     "With --auto: capture at most N times, 1 to " + std::to_string(most_attempts) + " (default " +
                         std::to_string(default_attempts) + ")")
        ->type_name("N")
        ->needs(automatic);
    command
        ->add_option("--timeout", options->timeout,
                     "Give up waiting for the finger after SECONDS (exit 5); default: wait on")
        ->type_name("SECONDS");
    add_image_output_options(*command, options->file);
    add_device_options(*command, options->device);
    command->callback([options, &session] { run_capture(*options, session); });
}

} // namespace volarin
