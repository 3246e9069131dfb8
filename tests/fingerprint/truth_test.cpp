// The true minutiae of a capture: where the finger's ridge endings and forks lie in that very
// picture, judged against the picture's own pixels.
#include "ridge_period.hpp"

#include <gtest/gtest.h>
#include <print.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using print_test::Picture;
using vlxsim::print::CaptureRequest;
using vlxsim::print::Condition;
using vlxsim::print::Impressions;
using vlxsim::print::MinutiaKind;
using vlxsim::print::true_minutiae;
using vlxsim::print::TrueMinutia;

Picture draw(const CaptureRequest& request)
{
    Picture picture{request.width, request.height, {}};
    picture.pixels.resize(static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height));
    vlxsim::print::render(request, picture.pixels.data(), picture.pixels.size());
    return picture;
}

int grey_at(const Picture& picture, double x, double y)
{
    const auto column = static_cast<int>(std::floor(x + 0.5));
    const auto row = static_cast<int>(std::floor(y + 0.5));
    if (column < 0 || row < 0 || column >= picture.width || row >= picture.height) {
        return 255;
    }
    return picture.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width) +
                          static_cast<std::size_t>(column)];
}

// The share of minutiae the picture bears out: a few pixels along its direction an ending has
// its dark ridge and behind it the light valley past its tip; a fork has the light valley
// between its branches ahead and its dark stem behind. Truth that is off by a few pixels or
// turned the wrong way scores near or below a half.
double share_borne_out(const Picture& picture, const std::vector<TrueMinutia>& minutiae)
{
    constexpr double reach = 4.0;
    constexpr int contrast = 15;
    int borne_out = 0;
    for (const TrueMinutia& minutia : minutiae) {
        const double angle = minutia.angle_degrees * std::numbers::pi / 180.0;
        const double dx = reach * std::cos(angle);
        const double dy = -reach * std::sin(angle); // the angle is counter-clockwise as seen
        const int ahead = grey_at(picture, minutia.x + dx, minutia.y + dy);
        const int behind = grey_at(picture, minutia.x - dx, minutia.y - dy);
        const int lighter_behind = minutia.kind == MinutiaKind::ending ? behind - ahead : ahead - behind;
        borne_out += lighter_behind > contrast ? 1 : 0;
    }
    return minutiae.empty() ? 0.0 : static_cast<double>(borne_out) / static_cast<double>(minutiae.size());
}

CaptureRequest capture(std::uint32_t identity, std::uint64_t seed, Condition condition = Condition::normal,
                       Impressions impressions = Impressions::normal)
{
    CaptureRequest request;
    request.identity = identity;
    request.seed = seed;
    request.condition = condition;
    request.impressions = impressions;
    return request;
}

TEST(PrintTruth, CapturesHaveMinutiaeThePictureBearsOut)
{
    // Each seed places the finger anew, with its own shift, turn and stretch, hard impressions
    // by up to 30 degrees and a ridge period of stretch: the truth has to follow every placement
    // to sit on the ridges.
    struct Case {
        std::uint32_t identity;
        std::uint64_t seed;
        Impressions impressions;
    };
    for (const auto& [identity, seed, impressions] :
         {Case{1, 0, Impressions::normal}, Case{2, 5, Impressions::normal}, Case{5, 5, Impressions::normal},
          Case{7, 3, Impressions::normal}, Case{2, 1, Impressions::hard}, Case{6, 4, Impressions::hard},
          Case{8, 9, Impressions::hard}}) {
        SCOPED_TRACE(testing::Message() << "identity " << identity << ", seed " << seed << ", hard "
                                        << (impressions == Impressions::hard));
        const CaptureRequest request = capture(identity, seed, Condition::normal, impressions);
        const std::vector<TrueMinutia> minutiae = true_minutiae(request);
        ASSERT_GE(minutiae.size(), 30U);
        EXPECT_LE(minutiae.size(), 150U);
        int endings = 0;
        for (const TrueMinutia& minutia : minutiae) {
            EXPECT_TRUE(minutia.x >= 0 && minutia.x < request.width && minutia.y >= 0 && minutia.y < request.height);
            EXPECT_TRUE(minutia.angle_degrees >= 0.0 && minutia.angle_degrees < 360.0) << minutia.angle_degrees;
            endings += minutia.kind == MinutiaKind::ending ? 1 : 0;
        }
        EXPECT_GT(endings, 0);
        EXPECT_LT(endings, static_cast<int>(minutiae.size()));
        EXPECT_GE(share_borne_out(draw(request), minutiae), 0.65);
    }
}

TEST(PrintTruth, TheTruthMovesWithTheFinger)
{
    const std::vector<TrueMinutia> centred = true_minutiae(capture(4, 0));
    // Slid far off the centre, a part of the finger leaves the picture and takes its minutiae.
    const CaptureRequest slid = capture(4, 0, Condition::partial);
    const std::vector<TrueMinutia> partial = true_minutiae(slid);
    ASSERT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), centred.size() * 3 / 4);
    EXPECT_NE(partial.front().x, centred.front().x);
    EXPECT_GE(share_borne_out(draw(slid), partial), 0.65);
}

// The mean position of a capture's true minutiae: where the finger lies on the glass.
std::pair<double, double> centre_of(const std::vector<TrueMinutia>& minutiae)
{
    double x = 0.0;
    double y = 0.0;
    for (const TrueMinutia& minutia : minutiae) {
        x += minutia.x;
        y += minutia.y;
    }
    const auto count = static_cast<double>(std::max<std::size_t>(minutiae.size(), 1));
    return {x / count, y / count};
}

TEST(PrintTruth, HardImpressionsWanderFarther)
{
    // How far the finger's centre strays from one capture to the next, in pixels.
    const auto wander = [](Impressions impressions) {
        double sum = 0.0;
        double squares = 0.0;
        constexpr int captures = 12;
        for (int seed = 0; seed < captures; ++seed) {
            const double x = centre_of(true_minutiae(capture(3, seed, Condition::normal, impressions))).first;
            sum += x;
            squares += x * x;
        }
        return std::sqrt(squares / captures - (sum / captures) * (sum / captures));
    };
    EXPECT_GT(wander(Impressions::hard), 2.0 * wander(Impressions::normal));
    CaptureRequest hard = capture(3, 0, Condition::normal, Impressions::hard);
    EXPECT_NE(draw(hard).pixels, draw(capture(3, 0)).pixels);
    // Without a finger placement is moot: the hard setting changes nothing of the empty sensor.
    hard.finger_present = false;
    CaptureRequest empty = capture(3, 0);
    empty.finger_present = false;
    EXPECT_EQ(draw(hard).pixels, draw(empty).pixels);
}

TEST(PrintTruth, ConditionsKeepTheFingersMinutiaeAndTheDarkImageHasNone)
{
    // A condition changes the ink, not the finger: the minutiae stay where a normal capture has them.
    const std::vector<TrueMinutia> normal = true_minutiae(capture(4, 2));
    for (const Condition condition : {Condition::dark, Condition::wet, Condition::dry, Condition::moving}) {
        const std::vector<TrueMinutia> minutiae = true_minutiae(capture(4, 2, condition));
        ASSERT_EQ(minutiae.size(), normal.size()) << vlxsim::print::condition_name(condition);
        EXPECT_EQ(minutiae.front().x, normal.front().x);
    }
    CaptureRequest request = capture(4, 2);
    request.kind = vlxsim::print::Kind::dark;
    EXPECT_TRUE(true_minutiae(request).empty());
    request.kind = vlxsim::print::Kind::image;
    request.finger_present = false;
    EXPECT_TRUE(true_minutiae(request).empty());
}

} // namespace
