#include "image.hpp"

#include "errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using volarin::ImageFormat;
using Bytes = std::vector<std::uint8_t>;

Bytes gradient(int width, int height)
{
    Bytes pixels;
    for (int at = 0; at < width * height; ++at) {
        pixels.push_back(static_cast<std::uint8_t>(at * 7));
    }
    return pixels;
}

TEST(ImageFormatFor, FollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(volarin::image_format_for("finger.png"), ImageFormat::png);
    EXPECT_EQ(volarin::image_format_for("dir.pgm/Finger.PNG"), ImageFormat::png);
    EXPECT_EQ(volarin::image_format_for("finger.Pgm"), ImageFormat::pgm);
    EXPECT_EQ(volarin::image_format_for("finger.ISO"), ImageFormat::iso);
    EXPECT_EQ(volarin::image_format_for("finger.Wsq"), ImageFormat::wsq);
    EXPECT_EQ(volarin::image_format_for("-", "iso"), ImageFormat::iso);
    EXPECT_EQ(volarin::image_format_for("finger.png", "pgm"), ImageFormat::pgm);
    const struct {
        const char* path;
        const char* message;
    } refused[] = {
        {"finger.jpg", "the output file must end in .png, .pgm, .wsq or .iso, got '.jpg'"},
        {"finger.png.tmp", "the output file must end in .png, .pgm, .wsq or .iso, got '.tmp'"},
        {"finger", "the output file must end in .png, .pgm, .wsq or .iso, got no extension"},
        {"-", "standard output has no extension to choose the format: give --format png, pgm, wsq or iso"},
    };
    for (const auto& entry : refused) {
        try {
            (void)volarin::image_format_for(entry.path);
            ADD_FAILURE() << entry.path << " accepted";
        } catch (const volarin::ToolError& error) {
            EXPECT_EQ(error.code(), volarin::ExitCode::usage);
            EXPECT_STREQ(error.what(), entry.message);
        }
    }
}

TEST(EncodeImage, PgmIsTheHeaderThenThePixels)
{
    const Bytes pixels = gradient(4, 2);
    const Bytes file = volarin::encode_image(ImageFormat::pgm, {4, 2, 500, pixels});
    const std::string header = "P5\n4 2\n255\n";
    ASSERT_EQ(file.size(), header.size() + pixels.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end()), pixels);
}

TEST(CheckedImage, RefusesPixelsThatDoNotMakeUpTheReportedSizeOrNone)
{
    const struct {
        VolarinHelper::Size size;
        std::size_t bytes;
    } cases[] = {
        {{320, 480}, 320 * 480 - 1}, {{320, 480}, 320 * 480 + 1}, {{320, 480}, 0}, {{0, 480}, 0},
        {{-320, -480}, 320 * 480},   {{65536, 65536}, 0},
    };
    for (const auto& entry : cases) {
        try {
            (void)volarin::checked_image(
                [&] { return VolarinHelper::Toolkit::MakeImage(entry.size, Bytes(entry.bytes)); });
            ADD_FAILURE() << entry.size.Width << " x " << entry.size.Height << " from " << entry.bytes;
        } catch (const volarin::ToolError& error) {
            // Both numbers, so that the fault can be told apart from a garbled picture.
            const std::string message = error.what();
            EXPECT_EQ(error.code(), volarin::ExitCode::scanner_failure);
            EXPECT_NE(message.find(std::to_string(entry.size.Width) + " x " + std::to_string(entry.size.Height)),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(std::to_string(entry.bytes)), std::string::npos) << message;
            EXPECT_NE(message.find("o image written"), std::string::npos) << message;
        }
    }
}

} // namespace
