// What the simulator reads from its environment at load, each case in a fresh process.
#include "probe_process.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vlxsim_test::ProbeResult;
using vlxsim_test::run_probe;
using vlxsim_test::TemporaryFolder;
using vlxsim_test::Variables;

class EnvironmentTest : public ::testing::Test {
protected:
    ProbeResult probe(const Variables& variables, const std::vector<std::string>& operations)
    {
        ProbeResult result = run_probe(VLXSIM_PROBE, folder, variables, operations);
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        EXPECT_EQ(result.lines.size(), operations.size()) << result.errors;
        return result;
    }

    TemporaryFolder folder;
};

// The statuses and codes of the probe's lines, as "status/code" texts.
std::vector<std::string> outcomes(const ProbeResult& result)
{
    std::vector<std::string> texts;
    for (const auto& line : result.lines) {
        texts.push_back(std::to_string(line.status) + "/" + std::to_string(line.error));
    }
    return texts;
}

TEST_F(EnvironmentTest, FailScriptsCallsByNameCodeAndCount)
{
    struct Case {
        const char* value;
        std::vector<std::string> operations;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"vlxScanGetImage2:31", {"open", "image", "image", "dark"}, {"1/0", "0/31", "0/31", "1/0"}},
        {"vlxScanGetImage2:31:2", {"open", "image", "image", "image"}, {"1/0", "0/31", "0/31", "1/0"}},
        {"vlxScanIsFingerPresent:0x20000005", {"open", "finger"}, {"1/0", "0/536870917"}},
        {"vlxScanIsFingerPresent:4294967295:1", {"open", "finger", "finger"}, {"1/0", "0/4294967295", "1/0"}},
        {"vlxScanOpenDevice:19:1,vlxScanGetOptions:0X16", {"open", "open", "options"}, {"0/19", "1/0", "0/22"}},
    };
    for (const Case& c : cases) {
        const ProbeResult result = probe({{"VLXSIM_FAIL", c.value}}, c.operations);
        EXPECT_EQ(outcomes(result), c.expected) << c.value;
        EXPECT_EQ(result.errors, "") << c.value;
    }
}

TEST_F(EnvironmentTest, MalformedValuesAreReportedAndIgnored)
{
    struct Case {
        const char* variable;
        const char* value;
        std::vector<std::string> operations;
        std::vector<std::string> expected; // as if the variable were not set
    };
    const std::vector<std::string> capture = {"open", "image"};
    const std::vector<std::string> finger = {"open", "finger"};
    const std::vector<Case> cases = {
        {"VLXSIM_FAIL", "vlxScanGetImage3:31", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:abc", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:0x100000000", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:-1", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:31:0", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:31:x", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAIL", "vlxScanGetImage2:31:2:", capture, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "sometimes", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "after:", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "after:-5", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "cycle:10", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "cycle:0:10", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "lift:0:10", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER", "lift:10", finger, {"1/0", "1/0"}},
        {"VLXSIM_FINGER_ID", "one", capture, {"1/0", "1/0"}},
        {"VLXSIM_FINGER_ID", "1,", capture, {"1/0", "1/0"}},
        {"VLXSIM_FINGER_ID", "1,,2", capture, {"1/0", "1/0"}},
        {"VLXSIM_FINGER_ID", "1,4294967296", capture, {"1/0", "1/0"}},
        {"VLXSIM_SEED", "-1", capture, {"1/0", "1/0"}},
        {"VLXSIM_FAKE", "yes", capture, {"1/0", "1/0"}},
        {"VLXSIM_INTERFACES", "0,128", {"interfaces"}, {"1/0"}},
        {"VLXSIM_INTERFACES", "", {"interfaces"}, {"1/0"}},
        {"VLXSIM_INTERFACES", "0,,3", {"interfaces"}, {"1/0"}},
        {"VLXSIM_STATE", "", capture, {"1/0", "1/0"}},
        {"VLXSIM_CONDITION", "soggy", capture, {"1/0", "1/0"}},
        {"VLXSIM_IMAGES", "", capture, {"1/0", "1/0"}},
        {"VLXSIM_TRUTH", "", capture, {"1/0", "1/0"}},
        {"VLXSIM_IMPRESSIONS", "rough", capture, {"1/0", "1/0"}},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.variable) + "=" + c.value;
        const ProbeResult result = probe({{c.variable, c.value}}, c.operations);
        EXPECT_EQ(outcomes(result), c.expected) << label;
        if (c.operations.front() == "interfaces") {
            EXPECT_EQ(result.lines.front().result, "0") << label;
        }
        // One line that names the variable and the value.
        const std::string message = "vlxsim: ignoring " + std::string(c.variable) + "=\"" + c.value + "\"";
        EXPECT_EQ(result.errors.find(message), 0U) << label << ": " << result.errors;
        EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << label << ": " << result.errors;
    }
}

TEST_F(EnvironmentTest, AnUnknownVariableIsNamedWithTheNearestKnownOne)
{
    const std::vector<std::pair<std::string, std::string>> cases = {{"VLXSIM_FINGERS", "VLXSIM_FINGER"},
                                                                    {"VLXSIM_FAILS", "VLXSIM_FAIL"},
                                                                    {"VLXSIM_STAT", "VLXSIM_STATE"},
                                                                    {"VLXSIM_CONDTION", "VLXSIM_CONDITION"},
                                                                    {"VLXSIM_INTERFACE", "VLXSIM_INTERFACES"}};
    for (const auto& [misspelt, known] : cases) {
        const ProbeResult result = probe({{misspelt, "1"}}, {"open"});
        // One line, ended by \r\n on Windows.
        EXPECT_EQ(result.errors.substr(0, result.errors.find_first_of("\r\n")),
                  "vlxsim: ignoring " + misspelt + ", which the simulator does not know: did you mean " + known + "?");
        EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
    }
    EXPECT_EQ(probe({{"VLXSIM_FAKE", "1"}, {"VLXSIMULATOR", "1"}}, {"open"}).errors, "");
}

TEST_F(EnvironmentTest, AMalformedFailEntryLeavesTheOthers)
{
    const ProbeResult result =
        probe({{"VLXSIM_FAIL", "vlxScanGetImage2:31,bogus:1,vlxScanIsFingerPresent:7:1"}}, {"open", "image", "finger"});
    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"1/0", "0/31", "0/7"}));
    EXPECT_NE(result.errors.find("\"bogus:1\""), std::string::npos) << result.errors;
}

TEST_F(EnvironmentTest, InterfacesListsTheConnectedScanners)
{
    const ProbeResult result =
        probe({{"VLXSIM_INTERFACES", "3,0,127"}}, {"interfaces", "open:3", "open:127", "open:1"});
    EXPECT_EQ(result.lines[0].result, "0,3,127");
    EXPECT_EQ(outcomes(result),
              (std::vector<std::string>{"1/0", "1/0", "1/0", "0/" + std::to_string(VLXSIM_ERROR_NO_DEVICE)}));
}

TEST_F(EnvironmentTest, AbsentFingerIsNeverThere)
{
    const ProbeResult result = probe({{"VLXSIM_FINGER", "absent"}}, {"open", "finger", "image"});
    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"1/0", "0/0", "1/0"}));
}

TEST_F(EnvironmentTest, AfterArrivesNoSoonerThanItsDelay)
{
    const ProbeResult result = probe({{"VLXSIM_FINGER", "after:300"}}, {"open", "arrives:20000"});
    ASSERT_EQ(result.lines.size(), 2U);
    EXPECT_EQ(result.lines[1].status, 1) << "the finger never came";
    std::string state;
    long long arrival = -1;
    std::istringstream(result.lines[1].result) >> state >> arrival;
    EXPECT_EQ(state, "absent") << "the finger was there at once";
    // The probe's clock starts before the open, so the finger cannot seem early.
    EXPECT_GE(arrival, 300);
}

TEST_F(EnvironmentTest, AfterCountsFromEachOpen)
{
    const ProbeResult result =
        probe({{"VLXSIM_FINGER", "after:200"}}, {"open", "arrives:20000", "close", "open", "finger"});
    ASSERT_EQ(result.lines.size(), 5U);
    EXPECT_EQ(result.lines[1].status, 1);
    EXPECT_EQ(result.lines[4].status, 0) << "a new handle waits for the finger again";
}

TEST_F(EnvironmentTest, CycleComesAndGoes)
{
    const ProbeResult result = probe({{"VLXSIM_FINGER", "cycle:100:100"}}, {"open", "cycles:20000"});
    ASSERT_EQ(result.lines.size(), 2U);
    EXPECT_EQ(result.lines[1].status, 1);
}

TEST_F(EnvironmentTest, LiftTakesTheFingerAwayAfterACaptureAndBringsBackTheNextTouchsFinger)
{
    const ProbeResult changed = probe({{"VLXSIM_FINGER", "lift:30:30"}, {"VLXSIM_FINGER_ID", "1,2"}},
                                      {"open", "finger", "image", "lifts:20000", "image"});
    EXPECT_EQ(outcomes(changed), (std::vector<std::string>{"1/0", "1/0", "1/0", "1/0", "1/0"}));
    // The second touch is finger 2's: the same capture as the second of a process that has only it.
    const ProbeResult second = probe({{"VLXSIM_FINGER_ID", "2"}}, {"open", "image", "image"});
    const ProbeResult first = probe({}, {"open", "image", "image"});
    ASSERT_EQ(changed.lines.size(), 5U);
    ASSERT_EQ(second.lines.size(), 3U);
    EXPECT_EQ(changed.lines[2].result, first.lines[1].result);
    EXPECT_EQ(changed.lines[4].result, second.lines[2].result);
}

TEST_F(EnvironmentTest, FakeFingerIsRefusedOnlyWithDetection)
{
    const ProbeResult result =
        probe({{"VLXSIM_FAKE", "1"}}, {"open", "image", "setoptions:1:1", "image", "setoptions:1:0", "image"});
    EXPECT_EQ(
        outcomes(result),
        (std::vector<std::string>{"1/0", "1/0", "1/0", "0/" + std::to_string(VLXSIM_ERROR_FAKE_FINGER), "1/0", "1/0"}));
}

TEST_F(EnvironmentTest, ConditionChangesTheCapturesAndCycleGoesThroughThemAll)
{
    const std::vector<std::string> captures(8, "image");
    std::vector<std::string> operations = {"open"};
    operations.insert(operations.end(), captures.begin(), captures.end());
    const ProbeResult normal = probe({}, operations);
    const ProbeResult wet = probe({{"VLXSIM_CONDITION", "wet"}}, operations);
    const ProbeResult cycle = probe({{"VLXSIM_CONDITION", "cycle"}}, operations);
    ASSERT_EQ(cycle.lines.size(), 9U);
    EXPECT_NE(normal.lines[1].result, wet.lines[1].result);
    // Partial, light, dark, wet, dry, moving, then normal: the seventh capture is a normal one.
    EXPECT_EQ(cycle.lines[4].result, wet.lines[4].result);
    EXPECT_EQ(cycle.lines[7].result, normal.lines[7].result);
    EXPECT_NE(cycle.lines[8].result, normal.lines[8].result);
}

TEST_F(EnvironmentTest, HardImpressionsPlaceTheFingerAnewAndNormalOnesAreTheDefault)
{
    const std::vector<std::string> operations = {"open", "image", "image"};
    const ProbeResult plain = probe({}, operations);
    const ProbeResult normal = probe({{"VLXSIM_IMPRESSIONS", "normal"}}, operations);
    const ProbeResult hard = probe({{"VLXSIM_IMPRESSIONS", "hard"}}, operations);
    ASSERT_EQ(hard.lines.size(), 3U);
    EXPECT_EQ(normal.lines[1].result, plain.lines[1].result);
    EXPECT_NE(hard.lines[1].result, plain.lines[1].result);
    EXPECT_NE(hard.lines[2].result, plain.lines[2].result);
}

// The FNV-1a digest the probe prints for a capture.
std::string digest(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    return std::to_string(hash);
}

TEST_F(EnvironmentTest, ImagesReplaysAFolderInNameOrder)
{
    const auto picture = [](std::uint8_t salt) {
        std::vector<std::uint8_t> pixels(320 * 480);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>(i * 7 + salt);
        }
        return pixels;
    };
    for (const std::uint8_t salt : {2, 1}) {
        const std::string header = "P5\n320 480\n255\n";
        std::ofstream file(folder.file("capture-" + std::to_string(salt) + ".pgm"), std::ios::binary);
        file << header;
        const std::vector<std::uint8_t> pixels = picture(salt);
        file.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    }
    const ProbeResult result = probe({{"VLXSIM_IMAGES", folder.path()}}, {"open", "image", "image", "image"});
    ASSERT_EQ(result.lines.size(), 4U);
    EXPECT_EQ(result.lines[1].result, digest(picture(1)));
    EXPECT_EQ(result.lines[2].result, digest(picture(2)));
    EXPECT_EQ(result.lines[3].result, digest(picture(1)));
}

TEST_F(EnvironmentTest, SeedAndIdentityChooseTheCaptures)
{
    const std::vector<std::string> twice = {"open", "image", "image"};
    const ProbeResult first = probe({{"VLXSIM_SEED", "1"}}, twice);
    const ProbeResult again = probe({{"VLXSIM_SEED", "1"}}, twice);
    const ProbeResult other_seed = probe({{"VLXSIM_SEED", "2"}}, twice);
    const ProbeResult other_finger = probe({{"VLXSIM_SEED", "1"}, {"VLXSIM_FINGER_ID", "2"}}, twice);
    ASSERT_EQ(first.lines.size(), 3U);
    EXPECT_EQ(first.lines[1].result, again.lines[1].result) << "a process repeats what another with its seed saw";
    EXPECT_NE(first.lines[1].result, first.lines[2].result) << "captures within a process differ";
    EXPECT_NE(first.lines[1].result, other_seed.lines[1].result);
    EXPECT_NE(first.lines[1].result, other_finger.lines[1].result);
}

TEST_F(EnvironmentTest, TruthWritesEveryCapturesMinutiaeBesideIt)
{
    const TemporaryFolder truth;
    const ProbeResult result = probe({{"VLXSIM_TRUTH", truth.path()}, {"VLXSIM_SEED", "7"}, {"VLXSIM_FINGER_ID", "3"}},
                                     {"open", "image", "dark", "frame"});
    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"1/0", "1/0", "1/0", "1/0"}));
    // Named by finger, seed and capture number; the dark image shows no finger and has none.
    std::vector<std::string> names = truth.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"truth-3-7-0.json", "truth-3-7-2.json"}));
    std::ifstream file(truth.file("truth-3-7-0.json"));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"identity\": 3, \"seed\": 7, \"index\": 0, \"condition\": \"normal\""),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("\"type\": \"bifurcation\""), std::string::npos);

    const ProbeResult nowhere = probe({{"VLXSIM_TRUTH", truth.file("missing")}}, {"open", "image"});
    EXPECT_EQ(outcomes(nowhere), (std::vector<std::string>{"1/0", "1/0"})) << "the capture itself succeeds";
    EXPECT_NE(nowhere.errors.find("vlxsim: cannot write"), std::string::npos) << nowhere.errors;
}

} // namespace
