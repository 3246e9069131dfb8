// The quality score and its feedback on the simulator's captures.
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <support/exceptions.hpp>

#include <algorithm>

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::AssessQuality;
using VolarinHelper::Toolkit::CaptureImage;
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

TEST(Quality, ImageWhoseBytesDoNotFillItIsRefused)
{
    volarin_test::catch_exactly<VolarinHelper::ArgumentException>([] {
        static_cast<void>(AssessQuality(Image{10, 10, 500, ByteArray(99)}));
    });
}

TEST(Quality, FeedbackInWords)
{
    using VolarinHelper::Toolkit::DescribeFeedback;
    EXPECT_EQ(DescribeFeedback(QualityFeedback::None), "good");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::NoFinger), "no finger");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::TooLight | QualityFeedback::PressHarder), "press harder, too light");
    EXPECT_EQ(DescribeFeedback(QualityFeedback::OffCentre | QualityFeedback::TooDark | QualityFeedback::Smudged |
                               QualityFeedback::Dry),
              "off centre, too dark, smudged, dry");
    EXPECT_TRUE(HasFeedback(QualityFeedback::Dry | QualityFeedback::Smudged, QualityFeedback::Dry));
    EXPECT_FALSE(HasFeedback(QualityFeedback::Dry, QualityFeedback::Dry | QualityFeedback::Smudged));
}

} // namespace
