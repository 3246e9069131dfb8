// The quality score and its feedback on the simulator's captures, real prints and pictures that
// are no fingerprint.
#include "prints.hpp"
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <support/exceptions.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::AcceptQuality;
using VolarinHelper::Toolkit::AssessQuality;
using VolarinHelper::Toolkit::CaptureImage;
using VolarinHelper::Toolkit::DescribeFeedback;
using VolarinHelper::Toolkit::HasFeedback;
using VolarinHelper::Toolkit::Image;
using VolarinHelper::Toolkit::Quality;
using VolarinHelper::Toolkit::QualityFeedback;

using QualityOfCaptures = toolkit_test::ToolkitTest;

TEST_F(QualityOfCaptures, GoodCaptureIsAcceptedWithNoFeedback)
{
    for (int capture = 0; capture < 4; ++capture) {
        SCOPED_TRACE(capture);
        const Quality quality = AssessQuality(CaptureImage(device, 4));
        EXPECT_GE(quality.Score, VolarinHelper::Toolkit::AcceptQuality);
        EXPECT_EQ(quality.Feedback, QualityFeedback::None) << DescribeFeedback(quality.Feedback);
        EXPECT_GT(quality.ContactArea, 0.4);
        EXPECT_GT(quality.OrientationCertainty, 0.5);
        EXPECT_GT(quality.RidgeClarity, 0.5);
        // Ridges 7 to 12 pixels apart.
        EXPECT_GT(quality.RidgeFrequency, 1.0 / 12);
        EXPECT_LT(quality.RidgeFrequency, 1.0 / 7);
    }
}

TEST_F(QualityOfCaptures, EmptySensorAndNoPictureScoreZero)
{
    vlxsimSetFingerPresent(0);
    for (const Image& image : {CaptureImage(device, 4), Image{}, Image{10, 10, 500, ByteArray(100, 255)}}) {
        const Quality quality = AssessQuality(image);
        EXPECT_LE(quality.Score, 5);
        EXPECT_EQ(quality.Feedback, QualityFeedback::NoFinger);
        EXPECT_TRUE(std::all_of(quality.BlockScores.begin(), quality.BlockScores.end(), [](auto s) { return s == 0; }));
    }
}

TEST_F(QualityOfCaptures, BlockGridCoversTheImage)
{
    const Quality quality = AssessQuality(CaptureImage(device, 4));
    EXPECT_EQ(quality.BlockSize, 16);
    EXPECT_EQ(quality.BlockColumns, 20);
    EXPECT_EQ(quality.BlockRows, 30);
    ASSERT_EQ(quality.BlockScores.size(), 600U);
    // The finger lies in the middle, the corners are empty glass.
    EXPECT_GT(quality.BlockScores[15 * 20 + 10], 40);
    EXPECT_EQ(quality.BlockScores[0], 0);

    const Image map = VolarinHelper::Toolkit::QualityMap(quality, 320, 480);
    ASSERT_EQ(map.Pixels.size(), 320U * 480U);
    EXPECT_EQ(map.Pixels[(15 * 16 + 3) * 320 + 10 * 16 + 5], (quality.BlockScores[15 * 20 + 10] * 255 + 50) / 100);
    EXPECT_EQ(map.Pixels[0], 0);
}

TEST_F(QualityOfCaptures, TemplateAlreadyExtractedGivesTheSameQuality)
{
    const Image image = CaptureImage(device, 4);
    const Quality alone = AssessQuality(image);
    const Quality given = AssessQuality(image, VolarinHelper::Toolkit::ExtractMinutiae(image));
    EXPECT_EQ(given.Score, alone.Score);
    EXPECT_EQ(given.Feedback, alone.Feedback);
    EXPECT_EQ(given.MinutiaeCount, alone.MinutiaeCount);
    EXPECT_EQ(given.BlockScores, alone.BlockScores);
}

TEST(Quality, ImageWhoseBytesDoNotFillItOrAnotherImagesTemplateIsRefused)
{
    volarin_test::catch_exactly<VolarinHelper::ArgumentException>([] {
        static_cast<void>(AssessQuality(Image{10, 10, 500, ByteArray(99)}));
    });
    const Image image{10, 10, 500, ByteArray(100, 128)};
    for (const auto& [height, ppi] : {std::pair{11, 500}, std::pair{10, 1000}}) {
        VolarinHelper::Toolkit::Template other;
        other.Width = 10;
        other.Height = height;
        other.ResolutionPpi = ppi;
        const auto error = volarin_test::catch_exactly<VolarinHelper::ArgumentException>(
            [&] { static_cast<void>(AssessQuality(image, other)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->get_ParamName(), "minutiae");
    }
}

// A picture of `width` x `height` whose grey level at each pixel `shade` gives.
Image drawn(int width, int height, const std::function<double(int, int)>& shade)
{
    Image image{width, height, 500, ByteArray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(shade(x, y)), 0L, 255L));
        }
    }
    return image;
}

double wave(double distance, double period)
{
    return std::sin(2.0 * std::numbers::pi * distance / period);
}

TEST(Quality, PicturesNoFingerGivesScoreAtMostTenWithNoFinger)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> grey(0.0, 255.0);
    std::vector<double> noise(320 * 480);
    std::generate(noise.begin(), noise.end(), [&] { return grey(random); });
    // Noise with a ridge-like grain: each pixel the mean of its 4 x 4 neighbours.
    const auto grainy = [&](int x, int y) {
        double sum = 0;
        for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 4; ++dx) {
                sum += noise[static_cast<std::size_t>(std::min(y + dy, 479)) * 320 + std::min(x + dx, 319)];
            }
        }
        return 128 + (sum / 16 - 128) * 3;
    };
    const auto across = [](int x, int y, double degrees) {
        return x * std::cos(degrees * std::numbers::pi / 180) + y * std::sin(degrees * std::numbers::pi / 180);
    };
    struct Case {
        const char* name;
        std::function<double(int, int)> shade;
    };
    const Case cases[] = {
        {"sine grating, 6 px", [&](int x, int y) { return 128 + 100 * wave(across(x, y, 0), 6); }},
        {"sine grating, 9 px at 30 degrees", [&](int x, int y) { return 128 + 100 * wave(across(x, y, 30), 9); }},
        {"square wave, 12 px", [&](int x, int y) { return wave(across(x, y, 60), 12) > 0 ? 220 : 40; }},
        {"square wave, 16 px", [&](int x, int y) { return wave(across(x, y, 0), 16) > 0 ? 220 : 40; }},
        {"concentric rings, 9 px", [](int x, int y) { return 128 + 100 * wave(std::hypot(x - 160, y - 240), 9); }},
        {"barcode", [](int x, int) { return (x * x / 97 + x / 5) % 2 == 0 ? 20 : 235; }},
        {"ramp", [](int x, int) { return x * 255.0 / 320; }},
        {"radial gradient", [](int x, int y) { return 255 * std::exp(-std::hypot(x - 110, y - 240) / 150); }},
        {"white noise", [&](int x, int y) { return noise[static_cast<std::size_t>(y) * 320 + x]; }},
        {"grainy noise", grainy},
        {"checkerboard, 8 px", [](int x, int y) { return (x / 8 + y / 8) % 2 == 0 ? 30 : 225; }},
        {"blank", [](int, int) { return 200; }},
        {"black", [](int, int) { return 0; }},
        {"white", [](int, int) { return 255; }},
    };
    for (const Case& c : cases) {
        const Quality quality = AssessQuality(drawn(320, 480, c.shade));
        SCOPED_TRACE(std::string(c.name) + ": score " + std::to_string(quality.Score) + ", " +
                     DescribeFeedback(quality.Feedback));
        EXPECT_LE(quality.Score, 10);
        EXPECT_EQ(quality.Feedback, QualityFeedback::NoFinger);
    }
}

// The real print the tests judge, or an empty image when the prints are not at hand.
Image real_print()
{
    const ByteArray bytes = toolkit_test::read_print("sourceafis/probe.png");
    return bytes.empty() ? Image{} : VolarinHelper::Toolkit::DecodeImage(bytes);
}

// The picture at half the resolution, each pixel the mean of 2 x 2.
Image halved(const Image& image)
{
    const int width = image.Width / 2;
    return drawn(width, image.Height / 2, [&](int x, int y) {
        const auto at = [&](int column, int row) {
            return image.Pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(image.Width) +
                                static_cast<std::size_t>(column)];
        };
        return (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0;
    });
}

TEST(QualityOfPrints, SameFingerAt250And500PpiScoresAlikeAndAWrongResolutionIsNamed)
{
    const Image full = real_print();
    if (full.Pixels.empty()) {
        GTEST_SKIP() << "the shared prints are not at " << VOLARIN_TEST_PRINTS;
    }
    Image low = halved(full);
    low.ResolutionPpi = 250;
    const Quality at_500 = AssessQuality(full);
    const Quality at_250 = AssessQuality(low);
    EXPECT_GE(at_500.Score, AcceptQuality);
    EXPECT_NEAR(at_250.Score, at_500.Score, 5);
    EXPECT_NEAR(at_250.ContactAreaMm2, at_500.ContactAreaMm2, 0.1 * at_500.ContactAreaMm2);
    EXPECT_NEAR(at_250.RidgeFrequency, 2 * at_500.RidgeFrequency, 0.2 * at_500.RidgeFrequency);

    // The same pixels said to be of another resolution: ridges far too close or too wide apart.
    for (const std::int32_t wrong : {250, 1000, 100}) {
        Image mislabelled = full;
        mislabelled.ResolutionPpi = wrong;
        const Quality quality = AssessQuality(mislabelled);
        SCOPED_TRACE(std::to_string(wrong) + " ppi: score " + std::to_string(quality.Score));
        EXPECT_EQ(quality.Feedback, QualityFeedback::RidgeSpacing);
        EXPECT_LE(quality.Score, 10);
    }
}

TEST(QualityOfPrints, CutDownOrBlankedPrintNeverScoresAboveTheWhole)
{
    const Image full = real_print();
    if (full.Pixels.empty()) {
        GTEST_SKIP() << "the shared prints are not at " << VOLARIN_TEST_PRINTS;
    }
    const auto pixel = [&](int x, int y) {
        return full
            .Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(full.Width) + static_cast<std::size_t>(x)];
    };
    const auto cut = [&](double share) {
        const auto width = static_cast<int>(full.Width * std::sqrt(share));
        const auto height = static_cast<int>(full.Height * std::sqrt(share));
        const int left = (full.Width - width) / 2;
        const int top = (full.Height - height) / 2;
        return drawn(width, height, [&](int x, int y) { return pixel(left + x, top + y); });
    };
    const auto blanked = [&](int left, int top, int right, int bottom) {
        return drawn(full.Width, full.Height, [&](int x, int y) {
            return x >= left && x < right && y >= top && y < bottom ? 255 : pixel(x, y);
        });
    };
    const int w = full.Width;
    const int h = full.Height;
    const Quality whole = AssessQuality(full);
    const std::pair<const char*, Image> parts[] = {
        {"half the area", cut(0.5)},
        {"a fifth of the area", cut(0.2)},
        {"left half blanked", blanked(0, 0, w / 2, h)},
        {"middle blanked", blanked(w / 4, h / 4, 3 * w / 4, 3 * h / 4)},
    };
    for (const auto& [name, image] : parts) {
        const Quality part = AssessQuality(image);
        SCOPED_TRACE(std::string(name) + ": score " + std::to_string(part.Score) + ", " +
                     DescribeFeedback(part.Feedback));
        EXPECT_LE(part.Score, whole.Score);
        EXPECT_LT(part.ContactAreaMm2, whole.ContactAreaMm2);
        if (part.Score < AcceptQuality) {
            EXPECT_NE(part.Feedback, QualityFeedback::None);
        }
    }
}

TEST(Quality, FeedbackInWords)
{
    EXPECT_EQ(DescribeFeedback(QualityFeedback::None), "good");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::NoFinger), "no finger");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::TooLight | QualityFeedback::PressHarder), "press harder, too light");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::OffCentre | QualityFeedback::TooDark | QualityFeedback::Smudged |
                               QualityFeedback::Dry),
              "off centre, too dark, smudged, dry");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::RidgeSpacing), "ridge spacing: check the image's resolution");
    EXPECT_TRUE(HasFeedback(QualityFeedback::Dry | QualityFeedback::Smudged, QualityFeedback::Dry));
    EXPECT_FALSE(HasFeedback(QualityFeedback::Dry, QualityFeedback::Dry | QualityFeedback::Smudged));
}

} // namespace
