// The tool's PNG read back by libpng, a decoder independent of the one that wrote it; only where
// libpng is at hand (not in a cross build).
#include "image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EncodeImage, PngDecodesBackToThePixels)
{
    Bytes pixels;
    for (int at = 0; at < 5 * 3; ++at) {
        pixels.push_back(static_cast<std::uint8_t>(at * 7));
    }
    const Bytes file = volarin::encode_image(volarin::ImageFormat::png, {5, 3, 500, pixels});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << image.message;
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_GRAY));
    Bytes decoded(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0) << image.message;
    EXPECT_EQ(decoded, pixels);
}

} // namespace
