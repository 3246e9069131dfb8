// match, identify and gallery: whether two prints are of one finger, which name of a gallery a
// print is, and the gallery's folder itself.
#include "arguments.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "resolution.hpp"
#include "template_input.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace volarin {

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

struct DecisionOptions {
    std::string ppi;
    std::string fmr;
    bool json = false;
};

struct MatchOptions {
    std::string first;
    std::string second;
    DecisionOptions decision;
};

struct IdentifyOptions {
    std::string file;
    std::string gallery;
    DecisionOptions decision;
};

struct GalleryOptions {
    std::string gallery;
    std::string name;
    std::vector<std::string> files;
    std::string ppi;
    bool json = false;
};

// --fmr: a share (0.001) or a percentage (0.1%), within the rates the thresholds are published for.
double parse_false_match_rate(const std::string& text)
{
    if (text.empty()) {
        return Toolkit::DefaultFalseMatchRate;
    }
    const bool percent = text.back() == '%';
    const std::string_view number(text.data(), text.size() - (percent ? 1 : 0));
    double rate = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), rate);
    if (percent) {
        rate /= 100;
    }
    // The range's own rounding, as ThresholdForFalseMatchRate() allows it.
    constexpr double slack = 1e-9;
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(rate) ||
        rate < Toolkit::LeastFalseMatchRate * (1 - slack) || rate > Toolkit::GreatestFalseMatchRate * (1 + slack)) {
        throw usage_error("fmr must be a false-match rate from 0.0001 (0.01%) to 0.01 (1%), got '" + text + "'");
    }
    return rate;
}

void add_decision_options(CLI::App& command, DecisionOptions& options)
{
    command.add_option("--fmr", options.fmr, "The false-match rate to decide at: 0.01 (1%) to 0.0001 (default, 0.01%)")
        ->type_name("RATE");
    add_ppi_option(command, options.ppi);
    add_json_option(command, options.json);
}

const char* const scale_note = "Scores run from 0 (nothing in common) to 1; two prints match at or above the\n"
                               "threshold of the chosen false-match rate, by default 0.01% (one impostor in ten\n"
                               "thousand accepted).";

// A print's views: every view of a record, or the one of an image.
std::vector<Toolkit::Template> views_of(const std::string& file, const std::string& ppi, Console& console)
{
    return read_templates(file, parse_ppi(ppi), console.err);
}

void run_match(const MatchOptions& options, Console& console)
{
    const double threshold = Toolkit::ThresholdForFalseMatchRate(parse_false_match_rate(options.decision.fmr));
    const auto first = views_of(options.first, options.decision.ppi, console);
    const auto second = views_of(options.second, options.decision.ppi, console);
    double score = 0;
    for (const Toolkit::Template& a : first) {
        for (const Toolkit::Template& b : second) {
            score = std::max(score, Toolkit::Compare(a, b));
        }
    }
    Report report(format_of(options.decision.json));
    report.decimal("score", score);
    report.decimal("threshold", threshold);
    report.flag("match", score >= threshold);
    report.write(console.out);
}

Toolkit::Gallery load_gallery(const std::string& folder, bool missing_is_empty)
{
    const std::filesystem::path path = platform::path_of(folder);
    if (missing_is_empty && !std::filesystem::exists(path)) {
        return {};
    }
    if (!std::filesystem::is_directory(path)) {
        throw usage_error("the gallery " + folder + " is no folder");
    }
    try {
        return Toolkit::Gallery::Load(path);
    } catch (const Toolkit::InvalidDataException& error) {
        throw usage_error("cannot read the gallery " + folder + ": " + error.what());
    }
}

void run_identify(const IdentifyOptions& options, Console& console)
{
    const double threshold = Toolkit::ThresholdForFalseMatchRate(parse_false_match_rate(options.decision.fmr));
    const Toolkit::Gallery gallery = load_gallery(options.gallery, false);
    // Every view of the probe searched; each name keeps its best score.
    std::map<std::string, double> best;
    for (const Toolkit::Template& view : views_of(options.file, options.decision.ppi, console)) {
        for (const Toolkit::Candidate& candidate : gallery.Identify(view, threshold)) {
            best[candidate.Name] = std::max(best[candidate.Name], candidate.Score);
        }
    }
    std::vector<Toolkit::Candidate> candidates;
    candidates.reserve(best.size());
    for (const auto& [name, score] : best) {
        candidates.push_back({name, score});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Toolkit::Candidate& a, const Toolkit::Candidate& b) { return a.Score > b.Score; });

    Report report(format_of(options.decision.json));
    report.decimal("threshold", threshold);
    report.number("searched", static_cast<std::int64_t>(gallery.Count()));
    report.begin_array("candidates");
    for (const Toolkit::Candidate& candidate : candidates) {
        report.begin_item();
        report.text("name", candidate.Name);
        report.decimal("score", candidate.Score);
        report.end_item();
    }
    report.end_array();
    report.write(console.out);
}

void run_gallery_list(const GalleryOptions& options, Console& console)
{
    const Toolkit::Gallery gallery = load_gallery(options.gallery, false);
    Report report(format_of(options.json));
    report.begin_array("names");
    for (const std::string& name : gallery.Names()) {
        report.begin_item();
        report.text("name", name);
        report.number("views", static_cast<std::int64_t>(gallery.Views(name).size()));
        report.end_item();
    }
    report.end_array();
    report.write(console.out);
}

void run_gallery_add(const GalleryOptions& options, Console& console)
{
    Toolkit::Gallery gallery = load_gallery(options.gallery, true);
    const std::size_t before = gallery.Views(options.name).size();
    for (const std::string& file : options.files) {
        for (const Toolkit::Template& view : views_of(file, options.ppi, console)) {
            gallery.Add(options.name, view);
        }
    }
    gallery.Save(platform::path_of(options.gallery));
    Report report(format_of(options.json));
    report.text("name", options.name);
    report.number("added", static_cast<std::int64_t>(gallery.Views(options.name).size() - before));
    report.number("views", static_cast<std::int64_t>(gallery.Views(options.name).size()));
    report.text("file", Toolkit::Gallery::FileNameFor(options.name));
    report.write(console.out);
}

void run_gallery_remove(const GalleryOptions& options, Console& console)
{
    Toolkit::Gallery gallery = load_gallery(options.gallery, false);
    if (!gallery.Remove(options.name)) {
        throw usage_error("the gallery " + options.gallery + " holds no name '" + options.name + "'");
    }
    gallery.Save(platform::path_of(options.gallery));
    Report report(format_of(options.json));
    report.text("removed", options.name);
    report.write(console.out);
}

void add_match_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<MatchOptions>();
    CLI::App* command = app.add_subcommand("match", "Tell whether two fingerprints are of the same finger");
    command->footer(std::string("Reads images (PNG, PGM, ISO/IEC 19794-4 records), whose minutiae it finds, and\n"
                                "finger minutiae records (the best of their views counts). ") +
                    scale_note + "\nExits 0 whether they match or not.");
    command->add_option("A", options->first, "One image or record file")->required();
    command->add_option("B", options->second, "The other")->required();
    add_decision_options(*command, options->decision);
    command->callback([options, &session] { run_match(*options, session.console); });
}

void add_identify_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<IdentifyOptions>();
    CLI::App* command = app.add_subcommand("identify", "Find the names of a gallery whose finger a print is");
    command->footer(std::string("Searches every view of the gallery (volarin gallery) on all cores and lists the\n"
                                "names that match, the best first. ") +
                    scale_note);
    command->add_option("FILE", options->file, "The image or record file")->required();
    command->add_option("--gallery", options->gallery, "The gallery's folder")->required()->type_name("DIR");
    add_decision_options(*command, options->decision);
    command->callback([options, &session] { run_identify(*options, session.console); });
}

void add_gallery_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<GalleryOptions>();
    CLI::App* gallery = app.add_subcommand("gallery", "List, add to and remove from a gallery of named prints");
    gallery->footer("A gallery is a folder of ISO/IEC 19794-2 finger minutiae records, one per name (.fmr),\n"
                    "each with one view per print added. A file's name is the name with every byte but\n"
                    "a-z, 0-9, - and _ written as %XX, so that no name reaches outside the folder.");
    gallery->require_subcommand(1);
    const auto add_folder = [&options](CLI::App& command) {
        command.add_option("--gallery", options->gallery, "The gallery's folder")->required()->type_name("DIR");
        add_json_option(command, options->json);
    };

    CLI::App* command = gallery->add_subcommand("list", "Show the names and how many views each holds");
    add_folder(*command);
    command->callback([options, &session] { run_gallery_list(*options, session.console); });

    command = gallery->add_subcommand("add", "Add prints to a name, creating the name and the folder if new");
    command->add_option("NAME", options->name, "The name (1 to 80 bytes, no control characters)")->required();
    command->add_option("FILE", options->files, "Image or record files, one view each (a record: each of its views)")
        ->required();
    add_folder(*command);
    add_ppi_option(*command, options->ppi);
    command->callback([options, &session] { run_gallery_add(*options, session.console); });

    command = gallery->add_subcommand("remove", "Remove a name and all its views");
    command->add_option("NAME", options->name, "The name")->required();
    add_folder(*command);
    command->callback([options, &session] { run_gallery_remove(*options, session.console); });
}

} // namespace

void add_match_commands(CLI::App& app, Session& session)
{
    add_match_command(app, session);
    add_identify_command(app, session);
    add_gallery_command(app, session);
}

} // namespace volarin
