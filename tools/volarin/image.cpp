#include "image.hpp"

#include "arguments.hpp"
#include "errors.hpp"
#include "files.hpp"

#include <png.h>

#include <cctype>
#include <string>

namespace volarin {

namespace {

void check_geometry(VolarinHelper::Size size, std::size_t byte_count)
{
    const std::int64_t pixels = std::int64_t{size.Width} * size.Height;
    if (size.Width <= 0 || size.Height <= 0 || static_cast<std::uint64_t>(pixels) != byte_count) {
        throw ToolError(ExitCode::scanner_failure, "the scanner reported an image of " + std::to_string(size.Width) +
                                                       " x " + std::to_string(size.Height) + " pixels but delivered " +
                                                       std::to_string(byte_count) + " bytes; no image written");
    }
}

std::vector<std::uint8_t> encode_png(VolarinHelper::Size size, std::span<const std::uint8_t> pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size.Width);
    image.height = static_cast<png_uint_32>(size.Height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t length = 0;
    // The first call only measures.
    if (png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr) == 0) {
        throw ToolError(ExitCode::failure, std::string("cannot encode the PNG image: ") + image.message);
    }
    std::vector<std::uint8_t> encoded(length);
    if (png_image_write_to_memory(&image, encoded.data(), &length, 0, pixels.data(), 0, nullptr) == 0) {
        throw ToolError(ExitCode::failure, std::string("cannot encode the PNG image: ") + image.message);
    }
    encoded.resize(length);
    return encoded;
}

std::vector<std::uint8_t> encode_pgm(VolarinHelper::Size size, std::span<const std::uint8_t> pixels)
{
    const std::string header = "P5\n" + std::to_string(size.Width) + " " + std::to_string(size.Height) + "\n255\n";
    std::vector<std::uint8_t> encoded(header.begin(), header.end());
    encoded.insert(encoded.end(), pixels.begin(), pixels.end());
    return encoded;
}

} // namespace

ImageFormat image_format_for(const std::filesystem::path& path, std::string_view format)
{
    if (!format.empty()) {
        return parse_choice<ImageFormat>("format", format, {{"png", ImageFormat::png}, {"pgm", ImageFormat::pgm}});
    }
    if (is_standard_output(path)) {
        throw usage_error("standard output has no extension to choose the format: give --format png or pgm");
    }
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == ".png") {
        return ImageFormat::png;
    }
    if (extension == ".pgm") {
        return ImageFormat::pgm;
    }
    throw usage_error("the output file must end in .png or .pgm, got " +
                      (extension.empty() ? std::string("no extension") : "'" + path.extension().string() + "'"));
}

std::vector<std::uint8_t> encode_image(ImageFormat format, VolarinHelper::Size size,
                                       std::span<const std::uint8_t> pixels)
{
    check_geometry(size, pixels.size());
    return format == ImageFormat::png ? encode_png(size, pixels) : encode_pgm(size, pixels);
}

} // namespace volarin
