// convert: rewrites an image file in another format, to look at a WSQ file as PNG and back.
#include "arguments.hpp"
#include "command.hpp"
#include "files.hpp"
#include "image.hpp"

#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace volarin {

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

struct ConvertOptions {
    std::string input;
    ImageOutputOptions file;
    std::string ppi;
    bool json = false;
};

// A finger image record holds the resolution in 16 bits, the widest field of any format here.
constexpr std::int32_t most_ppi = std::numeric_limits<std::uint16_t>::max();

void run_convert(const ConvertOptions& options, Console& console)
{
    const ImageFormat format = image_format_for(options.file.output, options.file.format);
    const std::optional<double> bit_rate = parse_bit_rate(options.file.bit_rate);
    check_output_target(options.file.output);
    Toolkit::Image image = read_image(options.input, std::nullopt, console.err);
    if (!options.ppi.empty()) {
        image.ResolutionPpi = parse_integer_in("ppi", options.ppi, 1, most_ppi);
    }
    const std::vector<std::uint8_t> bytes = encode_image(format, image, std::nullopt, bit_rate);
    write_output(options.file.output, bytes, console.out);

    Report report(format_of(options.json));
    report.text("file", options.file.output);
    report.number("width", image.Width);
    report.number("height", image.Height);
    report.number("ppi", image.ResolutionPpi);
    report.number("bytes", static_cast<std::int64_t>(bytes.size()));
    report.decimal("bits_per_pixel", static_cast<double>(bytes.size()) * 8 / static_cast<double>(image.Pixels.size()));
    report.write(is_standard_output(options.file.output) ? console.err : console.out);
}

} // namespace

void add_convert_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand("convert", "Rewrite an image file in another format: PNG, PGM, WSQ or ISO");
    command->footer("Reads PNG, PGM, WSQ and ISO/IEC 19794-4 finger image records; the output's extension chooses\n"
                    "its format unless --format does. WSQ is lossy: --bitrate sets its size (default 0.75 bits per\n"
                    "pixel, about 15:1; 2.25 is about 5:1). The resolution is the input's (500 ppi where it gives\n"
                    "none, as PGM) unless --ppi sets it. -o - writes to standard output.");
    command->add_option("IN", options->input, "The image file to read")->required()->type_name("FILE");
    add_image_output_options(*command, options->file);
    command
        ->add_option("--ppi", options->ppi,
                     "The resolution to record, 1 to " + std::to_string(most_ppi) + " pixels per inch")
        ->type_name("N");
    add_json_option(*command, options->json);
    // Files only: the scanner library is neither needed nor loaded.
    command->callback([options, &session] { run_convert(*options, session.console); });
}

} // namespace volarin
