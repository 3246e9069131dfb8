// Comparing templates: drawn minutiae sets moved, turned, stretched and cropped against unrelated
// ones, the simulator's captures, empty templates, and the thresholds.
#include "matching_fixtures.hpp"
#include "toolkit_test.hpp"

#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <support/exceptions.hpp>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using matching_test::Placement;
using matching_test::random_finger;
using matching_test::replaced;
using VolarinHelper::Toolkit::CaptureImage;
using VolarinHelper::Toolkit::Compare;
using VolarinHelper::Toolkit::DefaultFalseMatchRate;
using VolarinHelper::Toolkit::ExtractMinutiae;
using VolarinHelper::Toolkit::Template;
using VolarinHelper::Toolkit::ThresholdForFalseMatchRate;

const double decision = ThresholdForFalseMatchRate(DefaultFalseMatchRate);

struct PlacementCase {
    std::string name;
    Placement placement;
};

// Names the case in test output, in place of its bytes.
[[maybe_unused]] void PrintTo(const PlacementCase& placement, std::ostream* out)
{
    *out << placement.name;
}

class ComparePlacements : public testing::TestWithParam<PlacementCase> {};

TEST_P(ComparePlacements, SameFingerMatchesAndOthersDoNot)
{
    const Placement& placement = GetParam().placement;
    for (unsigned finger = 1; finger <= 5; ++finger) {
        SCOPED_TRACE(finger);
        const Template enrolled = random_finger(finger);
        const Template probe = replaced(enrolled, placement, finger);
        EXPECT_GE(Compare(enrolled, probe), decision);
        EXPECT_GE(Compare(probe, enrolled), decision);
        EXPECT_LT(Compare(random_finger(finger + 100), probe), decision);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Matching, ComparePlacements,
    testing::Values(PlacementCase{"same", {}}, PlacementCase{"turned_and_moved", {.Degrees = 30, .Dx = 60, .Dy = -40}},
                    PlacementCase{"stretched", {.Degrees = -12, .Stretch = 8}},
                    PlacementCase{"cropped_with_missing_and_false_minutiae",
                                  {.Degrees = 15, .Dx = -30, .KeepLeftOf = 230, .Dropped = 0.2, .Spurious = 8}},
                    PlacementCase{"at_250_ppi", {.Degrees = 8, .Dx = 20, .ResolutionPpi = 250}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(Matching, EmptyAndTinyTemplatesMatchNothing)
{
    const Template finger = random_finger(7);
    Template tiny = finger;
    tiny.Minutiae.resize(2);
    for (const Template& poor : {Template{}, Template{320, 480, 500, {}, {}, 0, {}}, tiny}) {
        EXPECT_EQ(Compare(poor, finger), 0);
        EXPECT_EQ(Compare(finger, poor), 0);
        EXPECT_EQ(Compare(poor, poor), 0);
    }
}

TEST(Matching, ThresholdsRiseAsTheFalseMatchRateFalls)
{
    const double loose = ThresholdForFalseMatchRate(0.01);
    const double middle = ThresholdForFalseMatchRate(0.001);
    const double strict = ThresholdForFalseMatchRate(0.0001);
    EXPECT_LT(loose, middle);
    EXPECT_LT(middle, strict);
    EXPECT_EQ(strict, decision);
    const double between = ThresholdForFalseMatchRate(0.003);
    EXPECT_GT(between, loose);
    EXPECT_LT(between, middle);
    for (const double rate : {0.0, 0.00009, 0.011, 1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        const auto range = volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
            [rate] { static_cast<void>(ThresholdForFalseMatchRate(rate)); });
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->get_ParamName(), "falseMatchRate");
    }
}

using MatchingCaptures = toolkit_test::ToolkitTest;

// Captures of the simulator's fingers, extracted: each finger's two captures match, no two
// fingers do.
TEST_F(MatchingCaptures, SameFingerAboveTheDecisionOthersBelow)
{
    std::vector<std::vector<Template>> fingers;
    for (std::uint32_t identity = 1; identity <= 4; ++identity) {
        vlxsimSetFingerIdentity(identity);
        fingers.push_back({ExtractMinutiae(CaptureImage(device, 4)), ExtractMinutiae(CaptureImage(device, 4))});
    }
    for (std::size_t a = 0; a < fingers.size(); ++a) {
        SCOPED_TRACE(a);
        EXPECT_GE(Compare(fingers[a][0], fingers[a][1]), decision);
        for (std::size_t b = a + 1; b < fingers.size(); ++b) {
            EXPECT_LT(Compare(fingers[a][0], fingers[b][1]), decision);
            EXPECT_LT(Compare(fingers[a][1], fingers[b][0]), decision);
        }
    }
}

} // namespace
