#include "command.hpp"

#include "arguments.hpp"
#include "hex.hpp"

#include <vlxsim.h>

#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace volarin {

void add_json_option(CLI::App& command, bool& json)
{
    command.add_flag("--json", json, "Print the result as one JSON object");
}

void add_image_output_options(CLI::App& command, ImageOutputOptions& options)
{
    command
        .add_option("-o,--output", options.output,
                    "The image file to write (.png, .pgm, .wsq or .iso), or - for standard output")
        ->required()
        ->type_name("FILE");
    command.add_option("--format", options.format, "png, pgm, wsq or iso, whatever the file's name")
        ->type_name("png|pgm|wsq|iso");
    command
        .add_option("--bitrate", options.bit_rate,
                    "For WSQ: the file's size in bits per pixel, above 0 and at most 8 (default 0.75, about 15:1)")
        ->type_name("B");
}

void add_device_options(CLI::App& command, DeviceOptions& options)
{
    command
        .add_option("--interface", options.interface,
                    "Open the scanner on interface N (" + range_text(0, VolarinHelper::MaxInterfaceNumber) +
                        "), not the default")
        ->type_name("N");
    add_json_option(command, options.json);
}

OpenDevice::OpenDevice(const DeviceOptions& options, Session& session)
{
    const bool default_scanner = options.interface.empty();
    const std::int32_t interface = default_scanner ? 0 : parse_interface("interface", options.interface);
    session.use_scanner();
    step(default_scanner ? "opening the default scanner"
                         : "opening the scanner on interface " + std::to_string(interface),
         [&] {
             if (default_scanner) {
                 m_device.Open();
             } else {
                 m_device.Open(interface);
             }
         });
}

namespace {

// What the simulator's documented codes mean (sim/README.md).
std::string_view simulator_meaning(std::int32_t code)
{
    switch (static_cast<std::uint32_t>(code)) {
    case VLXSIM_ERROR_NO_DEVICE:
        return "no scanner on that interface";
    case VLXSIM_ERROR_INVALID_HANDLE:
        return "not an open scanner handle";
    case VLXSIM_ERROR_INVALID_ARGUMENT:
        return "an argument the scanner does not take";
    case VLXSIM_ERROR_ACCESS_DENIED:
        return "wrong authorization code";
    case VLXSIM_ERROR_OUT_OF_RANGE:
        return "outside the extended memory";
    case VLXSIM_ERROR_FAKE_FINGER:
        return "a fake finger was refused";
    default:
        return {};
    }
}

bool simulator_answers()
{
    try {
        return VolarinHelper::ScannerLibrary::get_Loaded().IsSimulator;
    } catch (const VolarinHelper::ScannerLibraryException&) {
        return false;
    }
}

} // namespace

std::string describe_failure(const VolarinHelper::VolarinException& error)
{
    const std::int32_t code = error.get_ErrorCode();
    const std::string_view meaning = simulator_meaning(code);
    if (!meaning.empty() && simulator_answers()) {
        std::array<char, 16> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%08" PRIX32, static_cast<std::uint32_t>(code));
        return "the simulated scanner reported error " + std::to_string(code) + " (" + hex.data() +
               "): " + std::string(meaning);
    }
    std::string message = error.what();
    // "The scanner library reported ..." continues the sentence the step begins.
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) != 0 &&
        std::islower(static_cast<unsigned char>(message[1])) != 0) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message;
}

StepFailure::StepFailure(std::string_view step, const VolarinHelper::VolarinException& error)
    : VolarinException(error.get_ErrorCode(), std::string(step) + ": " + describe_failure(error)), m_step(step)
{
}

StepFailure step_failure(std::string_view step, const VolarinHelper::VolarinException& error)
{
    return {step, error};
}

bool finger_present(VolarinHelper::Device& device)
{
    constexpr std::string_view asking = "asking whether a finger lies on the scanner";
    if (step(asking, [&] { return device.get_IsFingerPresent(); })) {
        return true;
    }
    const std::int32_t code = device.get_LastErrorCode();
    if (code != 0) {
        throw step_failure(asking, VolarinHelper::VolarinException(code));
    }
    return false;
}

void report_bytes(Report& report, std::span<const std::uint8_t> bytes, std::int64_t first_offset)
{
    if (report.is_json()) {
        report.text("data", to_hex(bytes));
        return;
    }
    std::ostringstream dump;
    write_hexdump(dump, bytes, first_offset);
    report.append_text(dump.str());
}

} // namespace volarin
