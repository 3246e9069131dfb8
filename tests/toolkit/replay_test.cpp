// Replay: the simulator serves a folder's recorded pictures, their pixels unchanged.
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::CaptureImage;
using VolarinHelper::Toolkit::Image;

Image pattern(std::int32_t width, std::int32_t height, int salt)
{
    Image image{width, height, 500, ByteArray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
        image.Pixels[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(salt)) % 251);
    }
    return image;
}

void write_file(const std::filesystem::path& path, const ByteArray& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Replay : public toolkit_test::ToolkitTest {
protected:
    void SetUp() override
    {
        toolkit_test::ToolkitTest::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("volarin-replay-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
    }

    void TearDown() override
    {
        vlxsimSetImages(nullptr);
        std::filesystem::remove_all(folder);
        toolkit_test::ToolkitTest::TearDown();
    }

    std::filesystem::path folder;
};

TEST_F(Replay, ServesTheFolderInNameOrderCentredOnTheSensor)
{
    const Image exact = pattern(320, 480, 1);
    const Image small = pattern(100, 60, 2);
    const Image large = pattern(401, 600, 3);
    write_file(folder / "a-exact.pgm", VolarinHelper::Toolkit::EncodePgm(exact));
    write_file(folder / "b-small.PNG", VolarinHelper::Toolkit::EncodePng(small));
    write_file(folder / "c-large.pgm", VolarinHelper::Toolkit::EncodePgm(large));
    write_file(folder / "d-broken.png", ByteArray{0x89, 'P', 'N', 'G', 1, 2, 3});
    write_file(folder / "notes.txt", ByteArray{'h', 'i'});
    vlxsimSetImages(folder.string().c_str());

    EXPECT_EQ(CaptureImage(device, 4).Pixels, exact.Pixels);

    // Padded: the picture in the middle, the empty sensor's background round it.
    const Image padded = CaptureImage(device, 4);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(padded.Pixels[static_cast<std::size_t>((210 + y) * 320 + 110 + x)],
                      small.Pixels[static_cast<std::size_t>(y * 100 + x)])
                << "at " << x << ", " << y;
        }
    }
    EXPECT_GT(padded.Pixels[0], 200) << "background";

    // Cropped: the middle of the picture.
    const Image cropped = CaptureImage(device, 4);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(cropped.Pixels[static_cast<std::size_t>(y * 320 + x)],
                      large.Pixels[static_cast<std::size_t>((y + 60) * 401 + x + 40)])
                << "at " << x << ", " << y;
        }
    }

    // The broken file and the text are left out: the folder starts over, frames included.
    EXPECT_EQ(VolarinHelper::Toolkit::CaptureFrame(device).Pixels, exact.Pixels);
}

TEST_F(Replay, NoFingerOrDarkImageShowsTheEmptySensor)
{
    write_file(folder / "only.pgm", VolarinHelper::Toolkit::EncodePgm(pattern(320, 480, 4)));
    vlxsimSetImages(folder.string().c_str());
    const ByteArray dark = VolarinHelper::Toolkit::CaptureDarkImage(device).Pixels;
    EXPECT_NE(dark, pattern(320, 480, 4).Pixels);
    vlxsimSetFingerPresent(0);
    EXPECT_NE(CaptureImage(device, 4).Pixels, pattern(320, 480, 4).Pixels);
    vlxsimSetFingerPresent(1);
    EXPECT_EQ(CaptureImage(device, 4).Pixels, pattern(320, 480, 4).Pixels);
}

TEST_F(Replay, ReportedSizeCutsTheCapture)
{
    write_file(folder / "only.pgm", VolarinHelper::Toolkit::EncodePgm(pattern(320, 480, 5)));
    vlxsimSetImages(folder.string().c_str());
    vlxsimSetImageSize(320, 100, 32000);
    const Image image = CaptureImage(device, 4);
    // 100 rows of a 480-row picture centred: rows 190 to 289.
    const Image whole = pattern(320, 480, 5);
    EXPECT_EQ(image.Pixels, ByteArray(whole.Pixels.begin() + 190 * 320, whole.Pixels.begin() + 290 * 320));
}

} // namespace
