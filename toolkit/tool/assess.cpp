// toolkit-assess FILE...: one line per picture file (PNG, PGM or finger image record) with its
// quality score, the feedback flags as a number and in words; for scripts that calibrate the score.
// toolkit-assess --minutiae FILE...: one line per file with its minutiae, each as
// "x,y,angle,type,quality" (type 1 ending, 2 bifurcation); for scripts that measure extraction.
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void print_quality(const char* path, const VolarinHelper::Toolkit::Image& image)
{
    const auto quality = VolarinHelper::Toolkit::AssessQuality(image);
    std::printf("%s\t%d\t%u\t%s\n", path, quality.Score, static_cast<unsigned>(quality.Feedback),
                VolarinHelper::Toolkit::DescribeFeedback(quality.Feedback).c_str());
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
    const bool minutiae = argc > 1 && std::strcmp(argv[1], "--minutiae") == 0;
    int status = 0;
    for (int i = minutiae ? 2 : 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            const auto image = VolarinHelper::Toolkit::DecodeImage(bytes);
            (minutiae ? print_minutiae : print_quality)(argv[i], image);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "toolkit-assess: %s: %s\n", argv[i], error.what());
            status = 1;
        }
    }
    return status;
}
