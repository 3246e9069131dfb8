// toolkit-candidates FILE...: one line per picture file (PNG, PGM or finger image record) with
// every candidate minutia of its skeleton, each as "x,y,angle,type,fate": type 1 ending, 2
// bifurcation; fate "kept" or the check that took it out. For scripts/fingerprint-minutiae's
// account of where true minutiae are lost and false ones come from. It is built with the
// extractor's own units, whose internals the library does not export.
#include <VolarinHelper/Toolkit/Formats.hpp>

#include "minutiae/analysis.hpp"
#include "minutiae/steps.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using VolarinHelper::Toolkit::detail::CandidateFate;

const char* name_of(CandidateFate fate)
{
    // In CandidateFate's order.
    constexpr std::array<const char*, 13> names{"kept", "lone", "crossing",   "spur",   "fleck",    "bridge", "break",
                                                "pair", "edge", "unreliable", "astray", "runs-off", "cluster"};
    return names.at(static_cast<std::size_t>(fate));
}

} // namespace

int main(int argc, char** argv)
{
    namespace toolkit = VolarinHelper::Toolkit;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            const toolkit::Image image = toolkit::DecodeImage(bytes);
            const toolkit::detail::RidgeAnalysis analysis = toolkit::detail::analyse_ridges(image);
            std::printf("%s\t", argv[i]);
            if (!analysis.blocks.empty()) {
                for (const auto& candidate : toolkit::detail::detect_candidates(analysis)) {
                    const toolkit::Minutia minutia =
                        toolkit::detail::place_on_image(candidate.minutia, analysis, image);
                    std::printf(" %d,%d,%.1f,%d,%s", minutia.X, minutia.Y, minutia.Angle,
                                static_cast<int>(minutia.Type), name_of(candidate.fate));
                }
            }
            std::printf("\n");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "toolkit-candidates: %s: %s\n", argv[i], error.what());
            status = 1;
        }
    }
    return status;
}
