// enrol and verify: a finger captured several times into a gallery's name, and a capture checked
// against a name; identify's capture on the scanner.
#include "arguments.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "finger_wait.hpp"
#include "platform.hpp"
#include "recognition.hpp"
#include "terminal.hpp"

#include <VolarinHelper/Toolkit/Enrolment.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <limits>
#include <memory>
#include <string>

namespace volarin {

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

struct EnrolCommandOptions {
    std::string name;
    std::string gallery;
    std::string captures;
    std::string fmr;
    std::string timeout;
    DeviceOptions device;
};

struct VerifyCommandOptions {
    std::string name;
    std::string gallery;
    std::string fmr;
    std::string timeout;
    DeviceOptions device;
};

const std::int32_t default_captures = Toolkit::EnrolOptions{}.Captures;

double seconds_of(const std::string& timeout)
{
    return timeout.empty() ? std::numeric_limits<double>::infinity() : parse_seconds("timeout", timeout);
}

Toolkit::AutoCaptureOptions capture_options(double timeout_seconds, const std::stop_token& stop)
{
    Toolkit::AutoCaptureOptions capture;
    capture.Timeout = timeout_of(timeout_seconds);
    capture.PollInterval = poll_interval;
    capture.Stop = stop;
    return capture;
}

// A capture's failures as the tool reports them: no finger in time (exit 5), Ctrl-C (130) and
// the scanner library's failure named as the step it was.
template <typename Action>
auto capturing(double timeout_seconds, Action&& action)
{
    try {
        return step("capturing the finger", std::forward<Action>(action));
    } catch (const Toolkit::TimeoutException&) {
        throw no_finger_within(timeout_seconds);
    } catch (const Toolkit::OperationCanceledException&) {
        throw ToolError(ExitCode::interrupted, "interrupted while capturing");
    }
}

std::string checked_name(const std::string& name)
{
    try {
        return Toolkit::Gallery::FileNameFor(name);
    } catch (const VolarinHelper::ArgumentException& error) {
        throw usage_error(std::string("the name cannot be enrolled: ") + error.what());
    }
}

void run_enrol(const EnrolCommandOptions& options, Session& session)
{
    Console& console = session.console;
    const std::string file = checked_name(options.name);
    Toolkit::EnrolOptions enrol;
    enrol.Captures = options.captures.empty() ? default_captures
                                              : parse_integer_in("captures", options.captures, 1,
                                                                 static_cast<std::int32_t>(Toolkit::MaxGalleryViews));
    enrol.FalseMatchRate = parse_false_match_rate(options.fmr);
    const double timeout = seconds_of(options.timeout);
    Toolkit::Gallery gallery = load_gallery(options.gallery, true);
    if (gallery.Contains(options.name)) {
        throw usage_error("the gallery " + options.gallery + " holds '" + options.name +
                          "' already; remove it first (volarin gallery remove)");
    }

    OpenDevice device(options.device, session);
    // Ctrl-C only; the stages have lines of their own.
    const LiveLine live(console.err, false, {});
    enrol.Capture = capture_options(timeout, live.stop_token());
    Toolkit::EnrolStage stage = Toolkit::EnrolStage::Capture;
    enrol.Progress = [&](const Toolkit::EnrolProgress& progress) {
        stage = progress.Stage;
        console.err << enrolment_stage_line(progress) << '\n' << std::flush;
    };
    Toolkit::Enrolment enrolment;
    try {
        enrolment = capturing(timeout, [&] { return Toolkit::Enrol(*device, enrol); });
    } catch (const Toolkit::EnrolmentFailedException& error) {
        throw ToolError(ExitCode::no_match, std::string("the enrolment failed: ") + error.what());
    } catch (const ToolError& error) {
        if (error.code() == ExitCode::timed_out && stage == Toolkit::EnrolStage::Lift) {
            throw ToolError(ExitCode::timed_out,
                            "the finger was not lifted from the scanner within " + seconds_text(timeout));
        }
        throw;
    }
    for (const Toolkit::Template& view : enrolment.Templates) {
        gallery.Add(options.name, view);
    }
    gallery.Save(platform::path_of(options.gallery));

    Report report(format_of(options.device.json));
    report.text("name", options.name);
    report.number("captures", static_cast<std::int64_t>(enrolment.Templates.size()));
    report.number("refused", enrolment.Refused);
    report.text("file", file);
    report.write(console.out);
}

void run_verify(const VerifyCommandOptions& options, Session& session)
{
    Console& console = session.console;
    Toolkit::RecognitionOptions recognition;
    recognition.FalseMatchRate = parse_false_match_rate(options.fmr);
    const double timeout = seconds_of(options.timeout);
    const Toolkit::Gallery gallery = load_gallery(options.gallery, false);
    if (!gallery.Contains(options.name)) {
        throw usage_error("the gallery " + options.gallery + " holds no name '" + options.name + "'");
    }
    const Toolkit::Enrolment enrolment{gallery.Views(options.name), {}, 0};

    OpenDevice device(options.device, session);
    const LiveLine live(console.err, stderr_is_terminal(), "place the finger on the scanner");
    recognition.Capture = capture_options(timeout, live.stop_token());
    const Toolkit::Verification verification =
        capturing(timeout, [&] { return Toolkit::Verify(*device, enrolment, recognition); });

    Report report(format_of(options.device.json));
    report.text("name", options.name);
    report.flag("match", verification.Match);
    report.decimal("score", verification.Score);
    report.decimal("threshold", verification.Threshold);
    report.write(console.out);
    if (!verification.Match) {
        // The result says it already; with --json no error object follows it.
        console.err << "volarin: the finger does not match '" << options.name << "'\n";
        throw ReportedFailure(ExitCode::no_match, "the finger does not match '" + options.name + "'");
    }
}

void add_enrol_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<EnrolCommandOptions>();
    CLI::App* command = app.add_subcommand("enrol", "Capture a finger several times and enrol it under a name");
    command->footer("Waits for the finger, captures it until the image is good, asks for it to be lifted, and again,\n"
                    "until --captures captures match each other at the false-match rate (--fmr); a capture\n"
                    "that does not (another finger, or one rolled) is refused and asked for again, at most " +
                    std::to_string(Toolkit::EnrolOptions{}.MaxRetries) +
                    " times.\nEach stage is a line on standard error. The captures are added to the gallery as "
                    "the\nname's views; a name the gallery holds already is refused. Exits 6 when the captures "
                    "never\nmatched each other.");
    command->add_option("NAME", options->name, "The name (1 to 80 bytes, no control characters)")->required();
    command->add_option("--gallery", options->gallery, "The gallery's folder, created if new")
        ->required()
        ->type_name("DIR");
    command
        ->add_option("--captures", options->captures,
                     "How many captures to take, 1 to " + std::to_string(Toolkit::MaxGalleryViews) + " (default " +
                         std::to_string(default_captures) + ")")
        ->type_name("N");
    command->add_option("--fmr", options->fmr, "The false-match rate the captures must match at (default 0.01%)")
        ->type_name("RATE");
    command->add_option("--timeout", options->timeout, "Give up waiting for the finger after SECONDS (exit 5)")
        ->type_name("SECONDS");
    add_device_options(*command, options->device);
    command->callback([options, &session] { run_enrol(*options, session); });
}

void add_verify_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<VerifyCommandOptions>();
    CLI::App* command = app.add_subcommand("verify", "Capture a finger and tell whether it is a name's of a gallery");
    command->footer("Captures the finger until the image is good and compares it with the name's views; the best\n"
                    "score decides at the false-match rate (--fmr, default 0.01%). Exits 0 for a match and 6\n"
                    "for none, the result printed either way.");
    command->add_option("NAME", options->name, "The name")->required();
    command->add_option("--gallery", options->gallery, "The gallery's folder")->required()->type_name("DIR");
    command->add_option("--fmr", options->fmr, "The false-match rate to decide at (default 0.01%)")->type_name("RATE");
    command->add_option("--timeout", options->timeout, "Give up waiting for the finger after SECONDS (exit 5)")
        ->type_name("SECONDS");
    add_device_options(*command, options->device);
    command->callback([options, &session] { run_verify(*options, session); });
}

} // namespace

std::string enrolment_stage_line(const Toolkit::EnrolProgress& progress)
{
    std::string capture = "capture " + std::to_string(progress.Capture) + " of " + std::to_string(progress.Captures);
    const std::string retries = " (" + std::to_string(progress.RetriesLeft) + " retries left)";
    switch (progress.Stage) {
    case Toolkit::EnrolStage::Capture:
        return capture + ": place the finger on the scanner";
    case Toolkit::EnrolStage::Quality:
        return "  attempt " + std::to_string(progress.Attempt->Attempt) + ": quality " +
               std::to_string(progress.Attempt->Quality.Score) + ", " +
               Toolkit::DescribeFeedback(progress.Attempt->Quality.Feedback);
    case Toolkit::EnrolStage::Lift:
        return "lift the finger from the scanner";
    case Toolkit::EnrolStage::Refused:
        return capture +
               (progress.Refusal == Toolkit::EnrolRefusal::Mismatch
                    ? " refused: it does not match the captures before it (score " + decimal_text(progress.Score) +
                          "); place the same finger again, flat"
                    : " refused: no attempt was good enough; place the finger again") +
               retries;
    case Toolkit::EnrolStage::Accepted:
        return capture + " accepted (" + std::to_string(progress.Minutiae->Minutiae.size()) + " minutiae)";
    }
    return capture;
}

Toolkit::Identification identify_on_scanner(const DeviceOptions& device_options, const std::string& timeout_text,
                                            const Toolkit::Gallery& gallery, double false_match_rate, Session& session)
{
    const double timeout = seconds_of(timeout_text);
    if (gallery.Count() == 0) {
        throw usage_error(empty_gallery_refusal);
    }
    OpenDevice device(device_options, session);
    const LiveLine live(session.console.err, stderr_is_terminal(), "place the finger on the scanner");
    Toolkit::RecognitionOptions recognition;
    recognition.FalseMatchRate = false_match_rate;
    recognition.Capture = capture_options(timeout, live.stop_token());
    return capturing(timeout, [&] { return Toolkit::Identify(*device, gallery, recognition); });
}

void add_enrolment_commands(CLI::App& app, Session& session)
{
    add_enrol_command(app, session);
    add_verify_command(app, session);
}

} // namespace volarin
