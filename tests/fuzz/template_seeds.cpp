// Writes the template fuzzer's seeds into the folder it is given: valid records in both layouts,
// of one and of several views, so that the fuzzer starts inside the format.
#include <VolarinHelper/Toolkit/Templates.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

// `views` views of `minutiae` minutiae each, every field varied.
std::vector<Toolkit::Template> views_of(int views, int minutiae)
{
    std::vector<Toolkit::Template> result;
    for (int v = 0; v < views; ++v) {
        Toolkit::Template view{388,
                               374,
                               500,
                               static_cast<Toolkit::FingerPosition>(v % 11),
                               static_cast<Toolkit::ImpressionType>(v % 4),
                               20 * v % 101,
                               {}};
        for (int m = 0; m < minutiae; ++m) {
            view.Minutiae.push_back(
                {(37 * m) % 388, (53 * m) % 374, 7.5 * m, static_cast<Toolkit::MinutiaType>(m % 3), (13 * m) % 101});
        }
        result.push_back(view);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: volarin_template_seeds FOLDER\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const struct {
        const char* name;
        int views;
        int minutiae;
    } seeds[] = {{"empty-view", 1, 0}, {"one-view", 1, 40}, {"three-views", 3, 12}, {"full-view", 1, 255}};
    for (const auto& seed : seeds) {
        for (const auto format : {Toolkit::TemplateFormat::Iso19794_2, Toolkit::TemplateFormat::Ansi378}) {
            const std::string name = std::string(argv[1]) + "/" + seed.name +
                                     (format == Toolkit::TemplateFormat::Iso19794_2 ? ".iso" : ".ansi");
            const VolarinHelper::ByteArray record =
                Toolkit::EncodeTemplate(views_of(seed.views, seed.minutiae), format);
            std::ofstream file(name, std::ios::binary);
            file.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
            if (!file) {
                std::fprintf(stderr, "volarin_template_seeds: cannot write %s\n", name.c_str());
                return 1;
            }
        }
    }
    return 0;
}
