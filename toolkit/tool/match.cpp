// toolkit-match FILE...: extracts the minutiae of every picture file (PNG, PGM or finger image
// record) and compares every file with every later one, on all cores. Prints "minutiae INDEX
// COUNT" for each file, then "score FIRST SECOND SCORE" for each pair; for scripts that measure
// and calibrate the matcher. toolkit-match --threshold RATE prints the threshold for that
// false-match rate instead.
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using VolarinHelper::Toolkit::Template;

// Runs task(i) for every i below count, spread over the machine's cores.
template <typename Task>
void for_each_index(std::size_t count, const Task& task)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers(std::max(1U, std::thread::hardware_concurrency()));
    for (std::thread& worker : workers) {
        worker = std::thread([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                task(i);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--threshold") {
        std::printf("%.6f\n", VolarinHelper::Toolkit::ThresholdForFalseMatchRate(std::stod(argv[2])));
        return 0;
    }
    const auto files = static_cast<std::size_t>(argc - 1);
    std::vector<Template> templates(files);
    std::vector<bool> failed(files);
    for_each_index(files, [&](std::size_t i) {
        std::ifstream file(argv[i + 1], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            templates[i] = VolarinHelper::Toolkit::ExtractMinutiae(VolarinHelper::Toolkit::DecodeImage(bytes));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "toolkit-match: %s: %s\n", argv[i + 1], error.what());
            failed[i] = true;
        }
    });
    for (std::size_t i = 0; i < files; ++i) {
        std::printf("minutiae %zu %zu\n", i, templates[i].Minutiae.size());
    }

    VolarinHelper::Toolkit::Gallery gallery;
    for (std::size_t i = 0; i < files; ++i) {
        if (!failed[i]) {
            gallery.Add(std::to_string(i), templates[i]);
        }
    }
    for (std::size_t i = 0; i < files; ++i) {
        std::vector<double> scores(files);
        // A threshold below every score gives them all.
        for (const auto& candidate : gallery.Identify(templates[i], -1)) {
            scores[std::stoul(candidate.Name)] = candidate.Score;
        }
        for (std::size_t j = i + 1; j < files; ++j) {
            std::printf("score %zu %zu %.6f\n", i, j, scores[j]);
        }
    }
    return std::any_of(failed.begin(), failed.end(), [](bool value) { return value; }) ? 1 : 0;
}
