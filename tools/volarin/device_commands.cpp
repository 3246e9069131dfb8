// What the scanner is and how it is set: info, finger, options and diodes.
#include "arguments.hpp"
#include "command.hpp"
#include "hex.hpp"

#include <optional>

namespace volarin {

namespace {

using VolarinHelper::Device;
using VolarinHelper::DiodesStatus;

void report_size(Report& report, std::string_view key, VolarinHelper::Size size)
{
    report.begin_object(key);
    report.number("width", size.Width);
    report.number("height", size.Height);
    report.end_object();
}

void report_options(Report& report, Device& device)
{
    report.begin_object("options");
    step("reading the scan options", [&] {
        report.flag("detect_fake_finger", device.get_DetectFakeFinger());
        report.flag("fast_finger_detect_method", device.get_FastFingerDetectMethod());
        report.flag("receive_long_image", device.get_ReceiveLongImage());
    });
    report.end_object();
}

void report_diodes(Report& report, Device& device)
{
    report.begin_object("diodes");
    // The scanner tells only whether a diode is lit, not whether it blinks.
    step("reading the diodes", [&] {
        report.flag("green", device.get_GreenDiodesStatus(), "lit", "off");
        report.flag("red", device.get_RedDiodesStatus(), "lit", "off");
    });
    report.end_object();
}

void run_info(const DeviceOptions& options, Session& session)
{
    Report report(format_of(options.json));
    session.use_scanner();
    // First, since it decides what the rest means.
    const VolarinHelper::ScannerLibraryInfo library = VolarinHelper::ScannerLibrary::get_Loaded();
    report.begin_object("scanner_library");
    report.text("path", library.Path);
    report.flag("simulated", library.IsSimulator);
    report.end_object();
    OpenDevice device(options, session);
    const auto versions = step("reading the versions", [&] { return device->get_VersionInformation(); });
    report.begin_object("versions");
    report.text("api", versions.APIVersion.ToString());
    report.text("hardware", versions.HardwareVersion.ToString());
    report.text("firmware", versions.FirmwareVersion.ToString());
    report.end_object();
    const auto information = step("reading the device information", [&] { return device->get_Information(); });
    report.begin_object("device_information");
    report.number("device_compatibility", information.DeviceCompatibility);
    report.end_object();
    // Once: the size that captures come in, rather than the device information's copy of it.
    report_size(report, "image_size", step("reading the image size", [&] { return device->get_ImageSize(); }));
    report.text("serial_number", to_hex(step("reading the serial number", [&] { return device->get_SerialNumber(); })));
    report_options(report, *device);
    report_diodes(report, *device);
    report.number("memory_size", step("reading the memory size", [&] { return device->get_MemorySize(); }));
    report.write(session.console.out);
}

void run_finger(const DeviceOptions& options, Session& session)
{
    OpenDevice device(options, session);
    Report report(format_of(options.json));
    report.flag("finger_present", finger_present(*device));
    report.write(session.console.out);
}

struct OptionsOptions {
    DeviceOptions device;
    std::string fake_finger;
    std::string fast_detect;
    std::string long_image;
};

std::optional<bool> parse_switch(std::string_view what, const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<bool>(parse_on_off(what, text));
}

void run_options(const OptionsOptions& options, Session& session)
{
    const std::optional<bool> fake_finger = parse_switch("fake-finger", options.fake_finger);
    const std::optional<bool> fast_detect = parse_switch("fast-detect", options.fast_detect);
    const std::optional<bool> long_image = parse_switch("long-image", options.long_image);
    OpenDevice device(options.device, session);
    if (fake_finger) {
        step("switching fake-finger detection", [&] { device->set_DetectFakeFinger(*fake_finger); });
    }
    if (fast_detect) {
        step("switching the fast finger detection method", [&] { device->set_FastFingerDetectMethod(*fast_detect); });
    }
    if (long_image) {
        step("switching long images", [&] { device->set_ReceiveLongImage(*long_image); });
    }
    Report report(format_of(options.device.json));
    report_options(report, *device);
    report.write(session.console.out);
}

struct DiodesOptions {
    DeviceOptions device;
    std::string green;
    std::string red;
};

DiodesStatus parse_diode(std::string_view what, const std::string& text)
{
    return parse_choice<DiodesStatus>(what, text,
                                      {{"off", DiodesStatus::turn_off},
                                       {"blink", DiodesStatus::turn_on_period},
                                       {"on", DiodesStatus::turn_on_permanent}});
}

// The state that keeps a diode as it is: the scanner tells only lit or not, so a lit one stays lit
// steadily.
DiodesStatus kept(bool lit)
{
    return lit ? DiodesStatus::turn_on_permanent : DiodesStatus::turn_off;
}

void run_diodes(const DiodesOptions& options, Session& session)
{
    const std::optional<DiodesStatus> green =
        options.green.empty() ? std::nullopt : std::optional(parse_diode("green", options.green));
    const std::optional<DiodesStatus> red =
        options.red.empty() ? std::nullopt : std::optional(parse_diode("red", options.red));
    OpenDevice device(options.device, session);
    if (green || red) {
        const DiodesStatus new_green =
            green ? *green : kept(step("reading the green diode", [&] { return device->get_GreenDiodesStatus(); }));
        const DiodesStatus new_red =
            red ? *red : kept(step("reading the red diode", [&] { return device->get_RedDiodesStatus(); }));
        step("switching the diodes", [&] { device->SetDiodesStatus(new_green, new_red); });
    }
    Report report(format_of(options.device.json));
    report_diodes(report, *device);
    report.write(session.console.out);
}

} // namespace

void add_device_commands(CLI::App& app, Session& session)
{
    auto info = std::make_shared<DeviceOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "Show the scanner library, then the scanner: versions, device information, image size, serial number, "
                "options, diodes, memory");
    add_device_options(*command, *info);
    command->callback([info, &session] { run_info(*info, session); });

    auto finger = std::make_shared<DeviceOptions>();
    command = app.add_subcommand("finger", "Show whether a finger lies on the scanner");
    add_device_options(*command, *finger);
    command->callback([finger, &session] { run_finger(*finger, session); });

    auto options = std::make_shared<OptionsOptions>();
    command = app.add_subcommand("options", "Show the scan options, after switching those given");
    command->add_option("--fake-finger", options->fake_finger, "Fake-finger detection: on or off")->type_name("on|off");
    command->add_option("--fast-detect", options->fast_detect, "The fast finger detection method: on or off")
        ->type_name("on|off");
    command->add_option("--long-image", options->long_image, "Long images: on or off")->type_name("on|off");
    add_device_options(*command, options->device);
    command->callback([options, &session] { run_options(*options, session); });

    auto diodes = std::make_shared<DiodesOptions>();
    command = app.add_subcommand("diodes", "Show the indicator diodes, after switching them if asked");
    command->footer("A diode not given keeps its state. The scanner reports a diode only as lit or not, so a\n"
                    "blinking one that is kept stays lit steadily.");
    command->add_option("--green", diodes->green, "The green diode: off, blink or on")->type_name("off|blink|on");
    command->add_option("--red", diodes->red, "The red diode: off, blink or on")->type_name("off|blink|on");
    add_device_options(*command, diodes->device);
    command->callback([diodes, &session] { run_diodes(*diodes, session); });
}

} // namespace volarin
