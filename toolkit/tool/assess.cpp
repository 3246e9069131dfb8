// toolkit-assess FILE...: one line per picture file (PNG, PGM or finger image record) with its
// quality score, the feedback flags as a number and in words; for scripts that calibrate the score.
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            const auto quality = VolarinHelper::Toolkit::AssessQuality(VolarinHelper::Toolkit::DecodeImage(bytes));
            std::printf("%s\t%d\t%u\t%s\n", argv[i], quality.Score, static_cast<unsigned>(quality.Feedback),
                        VolarinHelper::Toolkit::DescribeFeedback(quality.Feedback).c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "toolkit-assess: %s: %s\n", argv[i], error.what());
            status = 1;
        }
    }
    return status;
}
