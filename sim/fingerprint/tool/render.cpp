// vlxsim-print: draws pictures of the simulated sensor into binary PGM files.
//
//   vlxsim-print [--kind image|dark|frame] [--identity N] [--seed N] [--index N] [--count N]
//                [--dose 1-7] [--width N] [--height N] [--no-finger] [--condition NAME]
//                [--impressions normal|hard] [--truth FILE] --output FILE
//   vlxsim-print --pattern --identity N
//
// With --count, captures index, index + 1, ... are drawn and every "{}" in FILE becomes the
// capture's index. --truth writes each picture's true minutiae there too, as JSON, with "{}" likewise.
// --pattern prints the finger's pattern class instead of drawing.
#include "print.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vlxsim::print::CaptureRequest;
using vlxsim::print::Kind;
using vlxsim::print::Pattern;

const char* pattern_name(Pattern pattern)
{
    switch (pattern) {
    case Pattern::arch:
        return "arch";
    case Pattern::tented_arch:
        return "tented_arch";
    case Pattern::left_loop:
        return "left_loop";
    case Pattern::right_loop:
        return "right_loop";
    case Pattern::whorl:
        return "whorl";
    }
    return "unknown";
}

struct Options {
    CaptureRequest request;
    std::uint64_t count = 1;
    std::string output;
    std::string truth;
    bool pattern = false;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "vlxsim-print: " << problem << "\n"
              << "usage: vlxsim-print [--kind image|dark|frame] [--identity N] [--seed N] [--index N] [--count N]\n"
              << "                    [--dose 1-7] [--width N] [--height N] [--no-finger] [--condition NAME]\n"
              << "                    [--impressions normal|hard] [--truth FILE] --output FILE\n"
              << "       vlxsim-print --pattern --identity N\n";
    std::exit(2);
}

vlxsim::print::Condition condition_named(std::string_view name)
{
    for (int i = 0; i < vlxsim::print::condition_count; ++i) {
        const auto condition = static_cast<vlxsim::print::Condition>(i);
        if (name == vlxsim::print::condition_name(condition)) {
            return condition;
        }
    }
    usage("unknown condition " + std::string(name));
}

std::uint64_t number(std::string_view option, const char* text, std::uint64_t limit)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*text == '\0' || *text == '-' || *end != '\0' || value > limit) {
        usage(std::string(option) + " needs a number up to " + std::to_string(limit));
    }
    return value;
}

Options parse(int argc, char** argv)
{
    Options options;
    CaptureRequest& request = options.request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-finger") {
            request.finger_present = false;
            continue;
        }
        if (option == "--pattern") {
            options.pattern = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage("missing value after " + std::string(option));
        }
        const char* value = argv[++i];
        constexpr std::uint64_t side_limit = 1U << 15U;
        if (option == "--kind") {
            const std::string_view kind = value;
            if (kind == "image") {
                request.kind = Kind::image;
            } else if (kind == "dark") {
                request.kind = Kind::dark;
            } else if (kind == "frame") {
                request.kind = Kind::frame;
            } else {
                usage("unknown kind " + std::string(kind));
            }
        } else if (option == "--identity") {
            request.identity = static_cast<std::uint32_t>(number(option, value, UINT32_MAX));
        } else if (option == "--seed") {
            request.seed = number(option, value, UINT64_MAX);
        } else if (option == "--index") {
            request.index = number(option, value, UINT64_MAX);
        } else if (option == "--count") {
            options.count = number(option, value, 100000);
        } else if (option == "--dose") {
            request.dose = static_cast<std::int32_t>(number(option, value, 7));
            if (request.dose < 1) {
                usage("--dose needs a number from 1 to 7");
            }
        } else if (option == "--width") {
            request.width = static_cast<std::int32_t>(number(option, value, side_limit));
        } else if (option == "--height") {
            request.height = static_cast<std::int32_t>(number(option, value, side_limit));
        } else if (option == "--condition") {
            request.condition = condition_named(value);
        } else if (option == "--impressions") {
            const std::string_view impressions = value;
            if (impressions != "normal" && impressions != "hard") {
                usage("--impressions needs normal or hard");
            }
            request.impressions =
                impressions == "hard" ? vlxsim::print::Impressions::hard : vlxsim::print::Impressions::normal;
        } else if (option == "--output") {
            options.output = value;
        } else if (option == "--truth") {
            options.truth = value;
        } else {
            usage("unknown option " + std::string(option));
        }
    }
    if (!options.pattern && options.output.empty()) {
        usage("--output is missing");
    }
    return options;
}

std::string file_name(const std::string& pattern, std::uint64_t index)
{
    std::string name = pattern;
    const std::string index_text = std::to_string(index);
    for (std::size_t at = name.find("{}"); at != std::string::npos; at = name.find("{}", at + index_text.size())) {
        name.replace(at, 2, index_text);
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (options.pattern) {
        std::cout << pattern_name(vlxsim::print::pattern_of(options.request.identity)) << "\n";
        return 0;
    }
    CaptureRequest request = options.request;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(request.width) *
                                      static_cast<std::size_t>(request.height));
    for (std::uint64_t n = 0; n < options.count; ++n, ++request.index) {
        vlxsim::print::render(request, picture.data(), picture.size());
        const std::string name = file_name(options.output, request.index);
        std::ofstream file(name, std::ios::binary);
        file << "P5\n" << request.width << " " << request.height << "\n255\n";
        file.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        if (!file.flush()) {
            std::cerr << "vlxsim-print: cannot write " << name << "\n";
            return 1;
        }
        if (!options.truth.empty()) {
            const std::string truth_name = file_name(options.truth, request.index);
            std::ofstream truth(truth_name);
            vlxsim::print::write_truth(truth, request, vlxsim::print::true_minutiae(request));
            if (!truth.flush()) {
                std::cerr << "vlxsim-print: cannot write " << truth_name << "\n";
                return 1;
            }
        }
    }
    return 0;
}
