#include "image.hpp"

#include "arguments.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "platform.hpp"
#include "resolution.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>

#include <cctype>
#include <string>

namespace volarin {

namespace Toolkit = VolarinHelper::Toolkit;

ImageFormat image_format_for(std::string_view name, std::string_view format)
{
    if (!format.empty()) {
        return parse_choice<ImageFormat>(
            "format", format, {{"png", ImageFormat::png}, {"pgm", ImageFormat::pgm}, {"iso", ImageFormat::iso}});
    }
    if (is_standard_output(name)) {
        throw usage_error("standard output has no extension to choose the format: give --format png, pgm or iso");
    }
    const std::string shown = platform::text_of(platform::path_of(std::string(name)).extension());
    std::string extension = shown;
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == ".png") {
        return ImageFormat::png;
    }
    if (extension == ".pgm") {
        return ImageFormat::pgm;
    }
    if (extension == ".iso") {
        return ImageFormat::iso;
    }
    throw usage_error("the output file must end in .png, .pgm or .iso, got " +
                      (extension.empty() ? std::string("no extension") : "'" + shown + "'"));
}

Toolkit::Image checked_image(const std::function<Toolkit::Image()>& capture)
{
    Toolkit::Image image;
    try {
        image = capture();
    } catch (const VolarinHelper::ObjectDisposedException&) {
        throw;
    } catch (const VolarinHelper::InvalidOperationException& error) {
        // The toolkit refuses bytes that do not fill the reported size.
        throw ToolError(ExitCode::scanner_failure, std::string(error.what()) + " No image written.");
    }
    if (image.Width == 0 || image.Height == 0) {
        throw ToolError(ExitCode::scanner_failure, "the scanner reported an empty image of " +
                                                       std::to_string(image.Width) + " x " +
                                                       std::to_string(image.Height) + " pixels; no image written");
    }
    return image;
}

std::vector<std::uint8_t> encode_image(ImageFormat format, const Toolkit::Image& image,
                                       std::optional<std::int32_t> score)
{
    switch (format) {
    case ImageFormat::pgm:
        return Toolkit::EncodePgm(image);
    case ImageFormat::iso: {
        Toolkit::IsoRecordOptions options;
        options.Quality = score;
        return Toolkit::EncodeIso19794_4(image, options);
    }
    case ImageFormat::png:
        break;
    }
    return Toolkit::EncodePng(image);
}

Toolkit::Image read_image(const std::string& file, std::optional<std::int32_t> ppi, std::ostream& err)
{
    const std::vector<std::uint8_t> bytes = read_input_file(file);
    try {
        Toolkit::Image image = Toolkit::DecodeImage(bytes);
        image.ResolutionPpi = resolution_for(file, Toolkit::StatedResolutionPpi(bytes), ppi, err);
        return image;
    } catch (const Toolkit::InvalidDataException& error) {
        throw usage_error("cannot read " + file + " as an image: " + error.what());
    }
}

} // namespace volarin
