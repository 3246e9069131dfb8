#include "scanner_description.hpp"

#include "command.hpp"
#include "hex.hpp"

namespace volarin {

void report_size(Report& report, std::string_view key, VolarinHelper::Size size)
{
    report.begin_object(key);
    report.number("width", size.Width);
    report.number("height", size.Height);
    report.end_object();
}

void report_options(Report& report, VolarinHelper::Device& device)
{
    report.begin_object("options");
    step("reading the scan options", [&] {
        report.flag("detect_fake_finger", device.get_DetectFakeFinger());
        report.flag("fast_finger_detect_method", device.get_FastFingerDetectMethod());
        report.flag("receive_long_image", device.get_ReceiveLongImage());
    });
    report.end_object();
}

void report_diodes(Report& report, VolarinHelper::Device& device)
{
    report.begin_object("diodes");
    // The scanner tells only whether a diode is lit, not whether it blinks.
    step("reading the diodes", [&] {
        report.flag("green", device.get_GreenDiodesStatus(), "lit", "off");
        report.flag("red", device.get_RedDiodesStatus(), "lit", "off");
    });
    report.end_object();
}

void describe_scanner(Report& report, VolarinHelper::Device& device)
{
    // First, since it decides what the rest means.
    const VolarinHelper::ScannerLibraryInfo library = VolarinHelper::ScannerLibrary::get_Loaded();
    report.begin_object("scanner_library");
    report.text("path", library.Path);
    report.flag("simulated", library.IsSimulator);
    report.end_object();
    const auto versions = step("reading the versions", [&] { return device.get_VersionInformation(); });
    report.begin_object("versions");
    report.text("api", versions.APIVersion.ToString());
    report.text("hardware", versions.HardwareVersion.ToString());
    report.text("firmware", versions.FirmwareVersion.ToString());
    report.end_object();
    const auto information = step("reading the device information", [&] { return device.get_Information(); });
    report.begin_object("device_information");
    report.number("device_compatibility", information.DeviceCompatibility);
    report.end_object();
    // Once: the size that captures come in, rather than the device information's copy of it.
    report_size(report, "image_size", step("reading the image size", [&] { return device.get_ImageSize(); }));
    report.text("serial_number", to_hex(step("reading the serial number", [&] { return device.get_SerialNumber(); })));
    report_options(report, device);
    report_diodes(report, device);
    report.number("memory_size", step("reading the memory size", [&] { return device.get_MemorySize(); }));
}

} // namespace volarin
