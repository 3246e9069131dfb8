// template and minutiae: the minutiae of an image, written as a finger minutiae record, or shown
// (and drawn) from an image or a record.
#include "arguments.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "image.hpp"
#include "resolution.hpp"
#include "template_input.hpp"

#include <VolarinHelper/Toolkit/Drawing.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace volarin {

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

// The largest blank picture --draw makes for a record, which has no image: a record's stated size
// is not to be trusted with gigabytes.
constexpr std::int32_t most_blank_side = 4096;
constexpr std::uint8_t blank_grey = 255;

struct TemplateOptions {
    std::string image;
    std::string ppi;
    std::string output;
    std::string format;
    bool json = false;
};

struct MinutiaeOptions {
    std::string file;
    std::string ppi;
    std::string view;
    std::string draw;
    bool json = false;
};

const char* minutia_type_name(Toolkit::MinutiaType type)
{
    switch (type) {
    case Toolkit::MinutiaType::Ending:
        return "ending";
    case Toolkit::MinutiaType::Bifurcation:
        return "bifurcation";
    case Toolkit::MinutiaType::Other:
        break;
    }
    return "other";
}

void report_geometry(Report& report, const Toolkit::Template& view)
{
    report.number("width", view.Width);
    report.number("height", view.Height);
    report.number("ppi", view.ResolutionPpi);
}

void report_minutiae(Report& report, const std::vector<Toolkit::Minutia>& minutiae)
{
    report.begin_array("minutiae");
    for (const Toolkit::Minutia& minutia : minutiae) {
        report.begin_item();
        report.number("x", minutia.X);
        report.number("y", minutia.Y);
        report.decimal("angle", minutia.Angle);
        report.text("type", minutia_type_name(minutia.Type));
        report.number("quality", minutia.Quality);
        report.end_item();
    }
    report.end_array();
}

void run_template(const TemplateOptions& options, Console& console)
{
    const Toolkit::TemplateFormat format = parse_choice<Toolkit::TemplateFormat>(
        "format", options.format.empty() ? "iso" : options.format,
        {{"iso", Toolkit::TemplateFormat::Iso19794_2}, {"ansi", Toolkit::TemplateFormat::Ansi378}});
    const Toolkit::Image image = read_image(options.image, parse_ppi(options.ppi), console.err);
    const Toolkit::Template view = Toolkit::ExtractMinutiae(image);
    const VolarinHelper::ByteArray record = Toolkit::EncodeTemplate(view, format);
    write_output(options.output, record, console.out);

    Report report(format_of(options.json));
    report.text("file", options.image);
    report_geometry(report, view);
    report.number("quality", view.Quality);
    report.number("minutiae", static_cast<std::int64_t>(std::min(view.Minutiae.size(), Toolkit::MaxTemplateMinutiae)));
    report.text("format",
                format == Toolkit::TemplateFormat::Iso19794_2 ? "ISO/IEC 19794-2:2005" : "ANSI INCITS 378-2004");
    report.number("bytes", static_cast<std::int64_t>(record.size()));
    report.write(is_standard_output(options.output) ? console.err : console.out);
}

// The view of a record that --view names (1-based), with --ppi applied.
Toolkit::Template read_view(const MinutiaeOptions& options, std::span<const std::uint8_t> bytes, Console& console)
{
    std::vector<Toolkit::Template> views;
    try {
        views = Toolkit::DecodeTemplate(bytes);
    } catch (const Toolkit::InvalidDataException& error) {
        throw usage_error("cannot read " + options.file + " as a template: " + error.what());
    }
    const auto count = static_cast<std::int32_t>(views.size());
    const std::int32_t number = options.view.empty() ? 1 : parse_integer_in("view", options.view, 1, count);
    if (options.view.empty() && count > 1) {
        console.err << "note: " << options.file << " holds " << count << " views; the first is shown (--view N)\n";
    }
    Toolkit::Template view = views[static_cast<std::size_t>(number - 1)];
    view.ResolutionPpi = resolution_for(options.file, view.ResolutionPpi, parse_ppi(options.ppi), console.err);
    return view;
}

// A record has no picture: its minutiae are drawn on a blank one of its size.
Toolkit::Image blank_image(const Toolkit::Template& view)
{
    if (view.Width > most_blank_side || view.Height > most_blank_side) {
        throw usage_error("--draw draws a record's minutiae on a blank picture of at most " +
                          std::to_string(most_blank_side) + " x " + std::to_string(most_blank_side) +
                          " pixels; this one is " + std::to_string(view.Width) + " x " + std::to_string(view.Height));
    }
    const auto pixels = static_cast<std::size_t>(view.Width) * static_cast<std::size_t>(view.Height);
    return Toolkit::Image{view.Width, view.Height, view.ResolutionPpi, VolarinHelper::ByteArray(pixels, blank_grey)};
}

// Standard output, or a file whose extension is that of a PNG file.
bool names_png(const std::string& name)
{
    if (is_standard_output(name)) {
        return true;
    }
    try {
        return image_format_for(name) == ImageFormat::png;
    } catch (const ToolError&) {
        return false; // no extension of a picture at all
    }
}

void run_minutiae(const MinutiaeOptions& options, Console& console)
{
    if (!options.draw.empty() && !names_png(options.draw)) {
        throw usage_error("--draw writes a PNG file: give a .png file or - for standard output");
    }
    const std::vector<std::uint8_t> bytes = read_image_file(options.file);
    const bool record = is_template_record(bytes);
    if (!record && !options.view.empty()) {
        throw usage_error("--view picks a view of a template record; " + options.file + " is none");
    }
    Toolkit::Template view;
    Toolkit::Image image;
    if (record) {
        view = read_view(options, bytes, console);
    } else {
        image = read_image(options.file, parse_ppi(options.ppi), console.err);
        view = Toolkit::ExtractMinutiae(image);
    }
    if (!options.draw.empty()) {
        write_output(options.draw, Toolkit::DrawMinutiae(record ? blank_image(view) : image, view.Minutiae),
                     console.out);
    }

    Report report(format_of(options.json));
    report.text("file", options.file);
    report_geometry(report, view);
    report.number("quality", view.Quality);
    report_minutiae(report, view.Minutiae);
    report.write(is_standard_output(options.draw) ? console.err : console.out);
}

void add_template_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<TemplateOptions>();
    CLI::App* command =
        app.add_subcommand("template", "Find the minutiae of a fingerprint image and write them as a template record");
    command->footer("Reads PNG, PGM and ISO/IEC 19794-4 finger image records. Writes an ISO/IEC 19794-2:2005 finger\n"
                    "minutiae record, or with --format ansi an ANSI INCITS 378-2004 one, of one view (at most " +
                    std::to_string(Toolkit::MaxTemplateMinutiae) +
                    " minutiae,\nthe most reliable). A file is replaced only once the whole record is written.");
    command->add_option("IMAGE", options->image, "The image file")->required();
    command->add_option("-o,--output", options->output, "The record file to write (.fmr), or - for standard output")
        ->required()
        ->type_name("FILE");
    command->add_option("--format", options->format, "The layout: iso (default) or ansi")->type_name("iso|ansi");
    add_ppi_option(*command, options->ppi);
    add_json_option(*command, options->json);
    // Files only: the scanner library is neither needed nor loaded.
    command->callback([options, &session] { run_template(*options, session.console); });
}

void add_minutiae_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<MinutiaeOptions>();
    CLI::App* command =
        app.add_subcommand("minutiae", "Show the minutiae of a fingerprint image or of a template record");
    command->footer(
        "Reads PNG, PGM and ISO/IEC 19794-4 finger image records, whose minutiae it finds, and ISO/IEC\n"
        "19794-2 and ANSI INCITS 378 finger minutiae records. Each minutia: its place in pixels (x right,\n"
        "y down from the top left), its angle in degrees counter-clockwise from the x axis as the image is\n"
        "seen, its type (ending, bifurcation or other) and quality (1 to 100, 0 not reported).\n"
        "--draw marks them over the image (on white for a record): endings red, bifurcations blue, a\n"
        "circle at the place and a line along the direction.");
    command->add_option("FILE", options->file, "The image or record file")->required();
    command->add_option("--view", options->view, "The view of a record with several, from 1 (default 1)")
        ->type_name("N");
    command
        ->add_option("--draw", options->draw,
                     "Write the minutiae over the picture as a PNG file (- for standard output)")
        ->type_name("FILE");
    add_ppi_option(*command, options->ppi);
    add_json_option(*command, options->json);
    command->callback([options, &session] { run_minutiae(*options, session.console); });
}

} // namespace

void add_recognition_commands(CLI::App& app, Session& session)
{
    add_template_command(app, session);
    add_minutiae_command(app, session);
}

} // namespace volarin
