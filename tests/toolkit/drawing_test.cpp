// Minutiae drawn over an image: where the marks land and in which colour, read back by libpng
// where the build has it.
#include <VolarinHelper/Toolkit/Drawing.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>

#include <gtest/gtest.h>
#include <support/exceptions.hpp>

#if defined(VOLARIN_TEST_LIBPNG)
#include <png.h>
#endif

#include <array>
#include <cstdint>
#include <vector>

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::DrawMinutiae;
using VolarinHelper::Toolkit::Image;
using VolarinHelper::Toolkit::Minutia;
using VolarinHelper::Toolkit::MinutiaType;

// Black ridges everywhere: every mark shows against them.
Image black(std::int32_t width, std::int32_t height, std::int32_t ppi = 500)
{
    return Image{width, height, ppi, ByteArray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)};
}

// An ending pointing right at (20, 20), a bifurcation pointing up at (45, 20), and marks that
// leave the image.
const std::vector<Minutia> minutiae = {
    {20, 20, 0, MinutiaType::Ending, 50},
    {45, 20, 90, MinutiaType::Bifurcation, 50},
    {0, 0, 225, MinutiaType::Other, 0},
    {59, 39, 45, MinutiaType::Ending, 0},
};

TEST(Drawing, IsAPngOfTheImagesSizeAndResolution)
{
    const Image decoded = VolarinHelper::Toolkit::DecodeImage(DrawMinutiae(black(60, 40, 1000), minutiae));
    EXPECT_EQ(decoded.Width, 60);
    EXPECT_EQ(decoded.Height, 40);
    EXPECT_EQ(decoded.ResolutionPpi, 1000);
    EXPECT_EQ(DrawMinutiae(black(60, 40), {}), DrawMinutiae(black(60, 40), std::vector<Minutia>{}));
}

TEST(Drawing, RefusesImagesItCannotWrite)
{
    volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
        [] { static_cast<void>(DrawMinutiae(Image{}, minutiae)); });
    volarin_test::catch_exactly<VolarinHelper::ArgumentException>([] {
        static_cast<void>(DrawMinutiae(Image{4, 4, 500, ByteArray(15)}, minutiae));
    });
}

#if defined(VOLARIN_TEST_LIBPNG)
using Rgb = std::array<std::uint8_t, 3>;

std::vector<Rgb> rgb_of(const ByteArray& file, std::int32_t width, std::int32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0);
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    image.format = PNG_FORMAT_RGB;
    EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    return pixels;
}

TEST(Drawing, EndingsRedBifurcationsBlueEachWithALineAlongItsDirection)
{
    const std::vector<Rgb> pixels = rgb_of(DrawMinutiae(black(60, 40), minutiae), 60, 40);
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 60 + x)]; };
    const Rgb red{230, 20, 20};
    const Rgb blue{20, 80, 255};
    const Rgb lightened_black{96, 96, 96};
    EXPECT_EQ(at(5, 35), lightened_black);
    EXPECT_EQ(at(20, 20), lightened_black); // the circle leaves the place itself free
    EXPECT_EQ(at(16, 20), red);             // the circle, radius 4
    EXPECT_EQ(at(30, 20), red);             // the line, to the right at 0 degrees
    EXPECT_EQ(at(45, 24), blue);
    EXPECT_EQ(at(45, 10), blue); // up at 90 degrees, counter-clockwise as seen
    EXPECT_EQ(at(45, 30), lightened_black);
    EXPECT_EQ(at(4, 0), (Rgb{240, 200, 0})); // an "other" minutia in the corner, cut at the edges
}
#endif

} // namespace
