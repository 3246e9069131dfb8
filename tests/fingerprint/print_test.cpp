// The simulated sensor's pictures: reproducible, sized as asked, and shaped like fingerprints.
#include "ridge_period.hpp"

#include <gtest/gtest.h>
#include <print.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

namespace {

using print_test::central_ridge_peak;
using print_test::Picture;
using vlxsim::print::CaptureRequest;
using vlxsim::print::Kind;
using vlxsim::print::render;

// Ridges stand far above noise in the spectrum; plain noise stays near 1.
constexpr double ridge_peak_threshold = 8.0;

CaptureRequest capture(std::uint32_t identity, std::uint64_t seed = 0, std::int32_t dose = 4)
{
    CaptureRequest request;
    request.identity = identity;
    request.seed = seed;
    request.dose = dose;
    return request;
}

Picture draw(const CaptureRequest& request)
{
    Picture picture{request.width, request.height, {}};
    picture.pixels.resize(static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height));
    render(request, picture.pixels.data(), picture.pixels.size());
    return picture;
}

double mean(const Picture& picture)
{
    return std::accumulate(picture.pixels.begin(), picture.pixels.end(), 0.0) /
           static_cast<double>(picture.pixels.size());
}

// The mean of a square of the picture.
double mean_of(const Picture& picture, int left, int top, int side)
{
    double sum = 0.0;
    for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x) {
            sum += picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                  static_cast<std::size_t>(x)];
        }
    }
    return sum / (side * side);
}

// Pearson correlation of the central side x side squares of two pictures of one size.
double central_correlation(const Picture& first, const Picture& second, int side = 128)
{
    const int left = (first.width - side) / 2;
    const int top = (first.height - side) / 2;
    const double first_mean = mean_of(first, left, top, side);
    const double second_mean = mean_of(second, left, top, side);
    double product = 0.0;
    double first_energy = 0.0;
    double second_energy = 0.0;
    for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(first.width) + static_cast<std::size_t>(x);
            const double a = first.pixels[i] - first_mean;
            const double b = second.pixels[i] - second_mean;
            product += a * b;
            first_energy += a * a;
            second_energy += b * b;
        }
    }
    return product / std::sqrt(first_energy * second_energy);
}

TEST(PrintDeterminism, SameRequestGivesSameBytesAndEachNumberChangesThem)
{
    CaptureRequest base = capture(3, 11, 5);
    base.index = 2;
    const Picture reference = draw(base);
    EXPECT_EQ(draw(base).pixels, reference.pixels);

    CaptureRequest other_index = base;
    other_index.index = 3;
    CaptureRequest other_dose = base;
    other_dose.dose = 6;
    CaptureRequest other_seed = base;
    other_seed.seed = 12;
    CaptureRequest other_identity = base;
    other_identity.identity = 4;
    for (const CaptureRequest& changed : {other_index, other_dose, other_seed, other_identity}) {
        EXPECT_NE(draw(changed).pixels, reference.pixels);
    }
}

TEST(PrintDeterminism, DarkImagesAndFramesAreReproducibleToo)
{
    for (const Kind kind : {Kind::dark, Kind::frame}) {
        CaptureRequest request = capture(2, 5);
        request.kind = kind;
        EXPECT_EQ(draw(request).pixels, draw(request).pixels);
    }
}

TEST(PrintDeterminism, ThreadsDrawingAFreshFingerAtOnceAllGetTheSameBytes)
{
    // An identity no other test uses, so that the threads race to grow its master.
    const CaptureRequest request = capture(90001, 3);
    std::array<Picture, 6> pictures;
    std::vector<std::thread> threads;
    for (Picture& picture : pictures) {
        threads.emplace_back([&picture, &request] { picture = draw(request); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Picture& picture : pictures) {
        EXPECT_EQ(picture.pixels, pictures.front().pixels);
    }
}

struct SizeCase {
    std::int32_t width;
    std::int32_t height;
    std::size_t size;
};

class PrintSize : public ::testing::TestWithParam<SizeCase> {};

// Bytes past the picture are zero, bytes past `size` untouched, and the picture's own bytes are
// the same whatever buffer they land in.
TEST_P(PrintSize, WritesThePictureRowByRowAndNeverPastTheBuffer)
{
    const SizeCase& size_case = GetParam();
    for (const Kind kind : {Kind::image, Kind::dark, Kind::frame}) {
        CaptureRequest request = capture(1, 4);
        request.kind = kind;
        request.width = size_case.width;
        request.height = size_case.height;
        const std::size_t picture_size =
            size_case.width > 0 && size_case.height > 0
                ? static_cast<std::size_t>(size_case.width) * static_cast<std::size_t>(size_case.height)
                : 0;
        std::vector<std::uint8_t> whole(picture_size);
        render(request, whole.data(), whole.size());

        constexpr std::uint8_t guard = 0xa5;
        std::vector<std::uint8_t> buffer(size_case.size + 16, guard);
        render(request, buffer.data(), size_case.size);
        const std::size_t drawn = std::min(size_case.size, picture_size);
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(drawn), buffer.begin()));
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(drawn),
                                buffer.begin() + static_cast<std::ptrdiff_t>(size_case.size),
                                [](std::uint8_t value) { return value == 0; }));
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(size_case.size), buffer.end(),
                                [](std::uint8_t value) { return value == guard; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PrintSize,
                         ::testing::Values(SizeCase{320, 480, 320 * 480}, SizeCase{320, 480, 320 * 480 + 77},
                                           SizeCase{320, 480, 1000}, SizeCase{320, 480, 0}, SizeCase{1, 1, 1},
                                           SizeCase{3, 5, 15}, SizeCase{7, 1, 9}, SizeCase{333, 17, 333 * 17},
                                           SizeCase{641, 481, 641 * 481}, SizeCase{0, 10, 20}, SizeCase{-5, 10, 20},
                                           SizeCase{10, -5, 20}));

TEST(PrintRidges, DominantPeriodInTheContactAreaIsThatOfFingerRidges)
{
    for (std::uint32_t identity = 1; identity <= 12; ++identity) {
        for (const std::int32_t dose : {1, 4, 7}) {
            const print_test::RidgePeak peak = central_ridge_peak(draw(capture(identity, identity * 7, dose)));
            EXPECT_GE(peak.period, 7.0) << "identity " << identity << " dose " << dose;
            EXPECT_LE(peak.period, 12.0) << "identity " << identity << " dose " << dose;
            EXPECT_GT(peak.strength, ridge_peak_threshold) << "identity " << identity << " dose " << dose;
        }
    }
}

TEST(PrintRidges, PicturesWithoutRidgesHaveNoRidgePeak)
{
    CaptureRequest dark = capture(1);
    dark.kind = Kind::dark;
    CaptureRequest no_finger = capture(1);
    no_finger.finger_present = false;
    CaptureRequest empty_frame = no_finger;
    empty_frame.kind = Kind::frame;
    for (const CaptureRequest& request : {dark, no_finger, empty_frame}) {
        EXPECT_LT(central_ridge_peak(draw(request)).strength, 3.0) << static_cast<int>(request.kind);
    }
    CaptureRequest frame = capture(1);
    frame.kind = Kind::frame;
    EXPECT_GT(central_ridge_peak(draw(frame)).strength, ridge_peak_threshold);
}

TEST(PrintExposure, MeanIntensityFallsWithEveryDoseStep)
{
    for (std::uint32_t identity = 1; identity <= 6; ++identity) {
        for (const bool finger : {true, false}) {
            CaptureRequest request = capture(identity, identity + 100);
            request.finger_present = finger;
            double previous = 256.0;
            for (std::int32_t dose = 1; dose <= 7; ++dose) {
                request.dose = dose;
                const double current = mean(draw(request));
                EXPECT_LT(current, previous) << "identity " << identity << " dose " << dose;
                previous = current;
            }
        }
    }
}

TEST(PrintExposure, DosesOutsideOneToSevenAreHeldAtTheNearestEnd)
{
    CaptureRequest request = capture(2);
    request.dose = 1;
    const Picture faintest = draw(request);
    request.dose = 7;
    const Picture darkest = draw(request);
    request.dose = -3;
    EXPECT_EQ(draw(request).pixels, faintest.pixels);
    request.dose = 40;
    EXPECT_EQ(draw(request).pixels, darkest.pixels);
}

TEST(PrintKinds, DarkImageIsTheSensorsNoiseFloorWhateverLiesOnIt)
{
    CaptureRequest request = capture(1);
    request.kind = Kind::dark;
    const Picture dark = draw(request);
    EXPECT_LT(mean(dark), 20.0);
    request.identity = 2;
    request.finger_present = false;
    EXPECT_EQ(draw(request).pixels, dark.pixels);
}

TEST(PrintKinds, WithoutAFingerTheFingerDoesNotShow)
{
    CaptureRequest request = capture(1);
    request.finger_present = false;
    const Picture background = draw(request);
    request.identity = 9;
    EXPECT_EQ(draw(request).pixels, background.pixels);
    EXPECT_GT(mean(background), 200.0);
}

TEST(PrintKinds, FrameIsUncorrectedWithDarkerCorners)
{
    CaptureRequest request = capture(1);
    request.finger_present = false;
    const Picture flat = draw(request);
    request.kind = Kind::frame;
    const Picture frame = draw(request);
    constexpr int side = 32;
    const double centre = mean_of(frame, (frame.width - side) / 2, (frame.height - side) / 2, side);
    const double corner = mean_of(frame, 0, 0, side);
    EXPECT_LT(corner, centre - 30.0);
    EXPECT_NEAR(mean_of(flat, 0, 0, side), mean_of(flat, (flat.width - side) / 2, (flat.height - side) / 2, side), 3.0);
}

TEST(PrintIdentity, DifferentIdentitiesAreUnrelatedFingers)
{
    const Picture first = draw(capture(1, 5));
    for (std::uint32_t identity = 2; identity <= 6; ++identity) {
        const Picture other = draw(capture(identity, 5));
        EXPECT_NE(other.pixels, first.pixels);
        // Inside the contact area ridges of two fingers only line up by chance.
        EXPECT_LT(std::abs(central_correlation(first, other)), 0.2) << "identity " << identity;
    }
}

TEST(PrintIdentity, EveryPatternClassOccurs)
{
    std::set<vlxsim::print::Pattern> seen;
    for (std::uint32_t identity = 1; identity <= 60; ++identity) {
        seen.insert(vlxsim::print::pattern_of(identity));
    }
    EXPECT_EQ(seen.size(), 5U);
}

} // namespace
