#include "image.hpp"

#include "arguments.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "platform.hpp"
#include "resolution.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace volarin {

namespace Toolkit = VolarinHelper::Toolkit;

ImageFormat image_format_for(std::string_view name, std::string_view format)
{
    if (!format.empty()) {
        // In any case, as the extension is.
        return parse_choice<ImageFormat>("format", lower_case(format),
                                         {{"png", ImageFormat::png},
                                          {"pgm", ImageFormat::pgm},
                                          {"wsq", ImageFormat::wsq},
                                          {"iso", ImageFormat::iso}});
    }
    if (is_standard_output(name)) {
        throw usage_error("standard output has no extension to choose the format: give --format png, pgm, wsq or iso");
    }
    const std::string shown = platform::text_of(platform::path_of(std::string(name)).extension());
    const std::string extension = lower_case(shown);
    if (extension == ".png") {
        return ImageFormat::png;
    }
    if (extension == ".pgm") {
        return ImageFormat::pgm;
    }
    if (extension == ".wsq") {
        return ImageFormat::wsq;
    }
    if (extension == ".iso") {
        return ImageFormat::iso;
    }
    throw usage_error("the output file must end in .png, .pgm, .wsq or .iso, got " +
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

std::optional<double> parse_bit_rate(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    double rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(rate) || rate <= 0 || rate > 8) {
        throw usage_error("bitrate must be a number of bits per pixel above 0 and at most 8, got '" +
                          std::string(text) + "'");
    }
    return rate;
}

std::vector<std::uint8_t> encode_image(ImageFormat format, const Toolkit::Image& image,
                                       std::optional<std::int32_t> score, std::optional<double> bit_rate)
{
    if (bit_rate && format != ImageFormat::wsq) {
        throw usage_error("--bitrate sets the size of a WSQ file: give a .wsq file or --format wsq");
    }
    switch (format) {
    case ImageFormat::pgm:
        return Toolkit::EncodePgm(image);
    case ImageFormat::wsq:
        return Toolkit::EncodeWsq(image, Toolkit::WsqOptions{bit_rate.value_or(Toolkit::DefaultWsqBitRate), {}});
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

// The largest image file read. A picture of the decoder's largest size takes at most 6 bytes a
// pixel in the least compact format it reads (plain PGM of 16-bit samples, "65535 "), 96 MiB;
// anything much larger is no image the decoder would read.
constexpr std::size_t max_image_file_bytes = std::size_t{128} << 20;

std::vector<std::uint8_t> read_image_file(const std::string& file)
{
    return read_input_file(file, max_image_file_bytes, "the most an image file may have (128 MiB)");
}

Toolkit::Image read_image(const std::string& file, std::optional<std::int32_t> ppi, std::ostream& err)
{
    const std::vector<std::uint8_t> bytes = read_image_file(file);
    try {
        Toolkit::Image image = Toolkit::DecodeImage(bytes);
        image.ResolutionPpi = resolution_for(file, Toolkit::StatedResolutionPpi(bytes), ppi, err);
        return image;
    } catch (const Toolkit::InvalidDataException& error) {
        throw usage_error("cannot read " + file + " as an image: " + error.what());
    }
}

} // namespace volarin
