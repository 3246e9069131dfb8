// toolkit-assess [--measures] [--ppi N] FILE...: one line per picture file (PNG, PGM or finger
// image record) with its quality score, the feedback flags as a number and in words; with
// --measures also the measures the score is made of (contact area in mm², minutiae, ridge
// reliability, orientation certainty, ridge clarity, contrast), and then the features its score
// is estimated from (none where the picture shows no finger); for scripts that calibrate it.
// toolkit-assess --minutiae [--ppi N] FILE...: one line per file with its minutiae, each as
// "x,y,angle,type,quality" (type 1 ending, 2 bifurcation); for scripts that measure extraction.
// toolkit-assess --rising-features: the places among those features of the ones a cut can only
// lower, on one line, for the fit to hold the score rising with them.
// --ppi N: the pictures are N ppi, whatever they say.
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include "quality_assessment.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void print_quality(const char* path, const VolarinHelper::Toolkit::Image& image, bool measures)
{
    const auto quality = VolarinHelper::Toolkit::AssessQuality(image);
    std::printf("%s\t%d\t%u\t%s", path, quality.Score, static_cast<unsigned>(quality.Feedback),
                VolarinHelper::Toolkit::DescribeFeedback(quality.Feedback).c_str());
    if (measures) {
        std::printf("\t%.2f\t%d\t%.4f\t%.4f\t%.4f\t%.4f", quality.ContactAreaMm2, quality.MinutiaeCount,
                    quality.RidgeReliability, quality.OrientationCertainty, quality.RidgeClarity, quality.Contrast);
        for (const double feature : VolarinHelper::Toolkit::detail::quality_features(image)) {
            std::printf("\t%.9g", feature);
        }
    }
    std::printf("\n");
}

void print_minutiae(const char* path, const VolarinHelper::Toolkit::Image& image)
{
    std::printf("%s\t", path);
    for (const auto& minutia : VolarinHelper::Toolkit::ExtractMinutiae(image).Minutiae) {
        std::printf(" %d,%d,%.1f,%d,%d", minutia.X, minutia.Y, minutia.Angle, static_cast<int>(minutia.Type),
                    minutia.Quality);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    bool minutiae = false;
    bool measures = false;
    int ppi = 0;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--minutiae") == 0) {
            minutiae = true;
        } else if (std::strcmp(argv[first], "--measures") == 0) {
            measures = true;
        } else if (std::strcmp(argv[first], "--rising-features") == 0) {
            for (const std::size_t feature : VolarinHelper::Toolkit::detail::rising_quality_features()) {
                std::printf("%zu ", feature);
            }
            std::printf("\n");
            return 0;
        } else if (std::strcmp(argv[first], "--ppi") == 0 && first + 1 < argc) {
            ppi = std::atoi(argv[++first]);
        } else {
            break;
        }
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            auto image = VolarinHelper::Toolkit::DecodeImage(bytes);
            if (ppi > 0) {
                image.ResolutionPpi = ppi;
            }
            if (minutiae) {
                print_minutiae(argv[i], image);
            } else {
                print_quality(argv[i], image, measures);
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "toolkit-assess: %s: %s\n", argv[i], error.what());
            status = 1;
        }
    }
    return status;
}
