// quality: judges image files (PNG, PGM, WSQ, ISO/IEC 19794-4 records) as a capture is judged.
#include "command.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "image.hpp"
#include "resolution.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace volarin {

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

struct QualityOptions {
    std::vector<std::string> files;
    std::string map;
    std::string ppi;
    bool json = false;
};

void report_quality(Report& report, const Toolkit::Quality& quality)
{
    report.number("quality", quality.Score);
    report.text("feedback", Toolkit::DescribeFeedback(quality.Feedback));
    report.decimal("contact_area", quality.ContactArea);
    report.decimal("contact_area_mm2", quality.ContactAreaMm2);
    report.number("minutiae", quality.MinutiaeCount);
    report.decimal("ridge_reliability", quality.RidgeReliability);
    report.decimal("contrast", quality.Contrast);
    report.decimal("orientation_certainty", quality.OrientationCertainty);
    report.decimal("ridge_clarity", quality.RidgeClarity);
    report.decimal("ridge_frequency", quality.RidgeFrequency);
}

void run_quality(const QualityOptions& options, Console& console)
{
    std::optional<ImageFormat> map_format;
    if (!options.map.empty()) {
        if (options.files.size() != 1) {
            throw usage_error("--map draws the map of one FILE, got " + std::to_string(options.files.size()));
        }
        // Standard output has no extension to choose by: the map goes there as PNG, as --draw's picture does.
        map_format = is_standard_output(options.map) ? ImageFormat::png : image_format_for(options.map);
        if (*map_format == ImageFormat::iso || *map_format == ImageFormat::wsq) {
            throw usage_error("--map draws a picture: give a .png or .pgm file");
        }
        check_output_target(options.map);
    }
    const std::optional<std::int32_t> ppi = parse_ppi(options.ppi);
    Report report(format_of(options.json));
    report.begin_array("images");
    std::size_t failed = 0;
    // A file that cannot be read is reported in its place, and the others are still judged.
    for (const std::string& file : options.files) {
        report.begin_item();
        report.text("file", file);
        try {
            const Toolkit::Image image = read_image(file, ppi, console.err);
            const Toolkit::Quality quality = Toolkit::AssessQuality(image);
            report.number("width", image.Width);
            report.number("height", image.Height);
            report.number("ppi", image.ResolutionPpi);
            report_quality(report, quality);
            if (map_format) {
                write_output(options.map,
                             encode_image(*map_format, Toolkit::QualityMap(quality, image.Width, image.Height)),
                             console.out);
            }
        } catch (const ToolError& error) {
            if (error.code() != ExitCode::usage) {
                throw;
            }
            console.err << "volarin: " << error.what() << '\n';
            report.error(error.what());
            ++failed;
        }
        report.end_item();
    }
    report.end_array();
    report.write(is_standard_output(options.map) ? console.err : console.out);
    if (failed > 0) {
        throw ReportedFailure(ExitCode::usage, std::to_string(failed) + " of " + std::to_string(options.files.size()) +
                                                   " files could not be judged");
    }
}

} // namespace

void add_quality_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<QualityOptions>();
    CLI::App* command =
        app.add_subcommand("quality", "Judge fingerprint image files: their quality and what to do about it");
    command->footer(
        "Reads PNG, PGM, WSQ and ISO/IEC 19794-4 finger image records. The quality is 0 to 100, on NFIQ 2's scale; " +
        std::to_string(Toolkit::AcceptQuality) +
        " or more is good.\nFiles of up to 128 MiB are read, pictures of up to " +
        std::to_string(Toolkit::DecodeOptions::DefaultMaxSide) + " x " +
        std::to_string(Toolkit::DecodeOptions::DefaultMaxSide) +
        " pixels.\nThe map shows each block's score, bright for good, black outside the "
        "finger.");
    command->add_option("FILE", options->files, "The image files")->required();
    command
        ->add_option("--map", options->map,
                     "Write the block scores of the one FILE as a picture (.png or .pgm, - for PNG on standard output)")
        ->type_name("OUT");
    add_ppi_option(*command, options->ppi);
    add_json_option(*command, options->json);
    // Files only: the scanner library is neither needed nor loaded.
    command->callback([options, &session] { run_quality(*options, session.console); });
}

} // namespace volarin
