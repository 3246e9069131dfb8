// The choice of scanner library, each in a fresh process (the loading probe): the simulator only
// when asked for, by code, by the environment or by linking VolarinHelper::Simulator; once per
// process; and the maker's library, told apart by the library itself, otherwise.
#include "sim/probe_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vlxsim_test::ProbeLine;
using vlxsim_test::ProbeResult;
using vlxsim_test::TemporaryFolder;
using vlxsim_test::Variables;

constexpr const char* choice_variable = "VOLARINHELPER_SCANNER_LIBRARY";

// As this system names the file: under Wine a build path becomes a drive path.
std::string native(const char* file)
{
    return std::filesystem::absolute(file).lexically_normal().string();
}

const std::string simulator = native(SIMULATOR_FILE);
const std::string stand_in = native(STAND_IN_FILE);

// What one step must give: success or failure, the start of its result, and for "loaded" the
// file that answers.
struct Outcome {
    bool succeeded;
    std::string starts_with;
    std::string file = {};
};

struct ChoiceCase {
    const char* name;
    Variables variables;
    std::vector<std::string> steps;
    std::vector<Outcome> outcomes;
    const char* program = LOADING_PROBE;
};

void PrintTo(const ChoiceCase& choice, std::ostream* out)
{
    *out << choice.name;
}

const Outcome done{true, ""};
const Outcome on_simulator{true, "simulator ", simulator};
const Outcome on_stand_in{true, "maker ", stand_in};
const Outcome refused{false, "InvalidOperationException: "};
const Outcome malformed_variable{false, std::string("ScannerLibraryException: ") + choice_variable + " is \""};

std::vector<ChoiceCase> choice_cases()
{
    return
    {
        {"UseSimulator", {}, {"simulator", "loaded", "base"}, {done, on_simulator, {true, "0"}}},
            {"UseAFile", {}, {"use:" + stand_in, "loaded", "base"}, {done, on_stand_in, {true, "42"}}},
            {"AFileThatCannotBeLoadedLeavesTheChoiceOpen",
             {},
             {"use:" + stand_in + ".missing", "use:", "simulator", "loaded"},
             {{false, "ScannerLibraryException: cannot load the scanner library " + stand_in + ".missing: "},
              {false, "ArgumentException: "},
              done,
              on_simulator}},
            {"TheSameChoiceAgainDoesNothing",
             {},
             {"simulator", "use:" + simulator, "simulator", "loaded"},
             {done, done, done, on_simulator}},
            {"AnotherChoiceIsRefused", {}, {"simulator", "use:" + stand_in, "loaded"}, {done, refused, on_simulator}},
            {"AChoiceAfterTheLoadIsRefused",
             {{choice_variable, stand_in}},
             {"base", "simulator", "loaded"},
             {{true, "42"}, refused, on_stand_in}},
            {"TheVariableAsksForTheSimulator",
             {{choice_variable, "simulator"}},
             {"loaded", "base", "simulator"},
             {on_simulator, {true, "0"}, done}},
            {"TheVariableNamesAFile", {{choice_variable, stand_in}}, {"loaded"}, {on_stand_in}},
            {"AChoiceInCodeComesBeforeTheVariable",
             {{choice_variable, stand_in}},
             {"simulator", "loaded"},
             {done, on_simulator}},
            {"AnEmptyVariableIsRefusedEachTime",
             {{choice_variable, ""}},
             {"loaded", "base", "simulator", "loaded"},
             {malformed_variable, malformed_variable, done, on_simulator}},
            {"ARelativePathInTheVariableIsRefused",
             {{choice_variable, "lib/libvlxVolarin.so"}},
             {"loaded"},
             {malformed_variable}},
            {"TheVariableTakesTheWordInAnyCase", {{choice_variable, "Simulator"}}, {"loaded"}, {on_simulator}},
            // As cmd's `set NAME="..."` leaves it: one pair of quotes around the value goes.
            {"TheVariableLosesOnePairOfSurroundingQuotes",
             {{choice_variable, "\"" + stand_in + "\""}},
             {"loaded"},
             {on_stand_in}},
            {"AQuotedRelativePathIsStillRefused",
             {{choice_variable, "\"lib/libvlxVolarin.so\""}},
             {"loaded"},
             {malformed_variable}},
            {"LinkingTheSimulatorTargetChoosesItBeforeMain",
             {{choice_variable, stand_in}},
             {"loaded", "use:" + stand_in, "base"},
             {on_simulator, refused, {true, "0"}},
             LOADING_PROBE_ON_SIMULATOR},
#if !defined(_WIN32)
            // On Windows the executables' folder holds a copy of the simulator: the search is tested
            // in isolated folders (windows_search_test.cpp, windows_lacking_function_test.cpp).
            {"WithoutAChoiceTheLoadersSearchFindsTheMakersLibrary",
             {{"LD_LIBRARY_PATH", std::filesystem::path(stand_in).parent_path().string()}},
             {"loaded", "base"},
             {on_stand_in, {true, "42"}}},
#endif
    };
}

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, EachStepGivesItsOutcome)
{
    const ChoiceCase& choice = GetParam();
    const TemporaryFolder folder;
    const ProbeResult result = vlxsim_test::run_probe(choice.program, folder, choice.variables, choice.steps);
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), choice.outcomes.size()) << result.errors;
    for (std::size_t index = 0; index < choice.outcomes.size(); ++index) {
        const ProbeLine& line = result.lines[index];
        const Outcome& expected = choice.outcomes[index];
        SCOPED_TRACE(line.operation + " gave " + line.result);
        EXPECT_EQ(line.status, expected.succeeded ? 1 : 0);
        EXPECT_TRUE(line.result.starts_with(expected.starts_with)) << "expected " << expected.starts_with;
        if (!expected.file.empty()) {
            const std::string file = line.result.substr(line.result.find(' ') + 1);
            std::error_code error;
            EXPECT_TRUE(std::filesystem::equivalent(file, expected.file, error)) << "expected " << expected.file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loading, ChoiceTest, ::testing::ValuesIn(choice_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(_WIN32)
// A DLL of the other bitness and a file that is no DLL: the system's own text names neither the
// file nor the reason, so the message does.
TEST(UnloadableLibraryTest, TheMessageNamesTheFileAndSaysWhatIsWrongWithIt)
{
    const TemporaryFolder folder;
    std::vector<char> other_bitness(512, '\0');
    other_bitness[0] = 'M';
    other_bitness[1] = 'Z';
    other_bitness[0x3C] = static_cast<char>(0x80); // the PE header's offset
    const char pe_i386[] = {'P', 'E', '\0', '\0', 0x4C, 0x01};
    std::copy(std::begin(pe_i386), std::end(pe_i386), other_bitness.begin() + 0x80);
    const std::string text = "not a library";
    struct Case {
        std::string file;
        std::vector<char> bytes;
        std::string says;
    };
    const std::vector<Case> cases
    {
#if defined(_WIN64)
        {folder.file("vlxVolarin32.dll"), other_bitness, "is a 32-bit x86 DLL, and this program is 64-bit"},
#endif
            {folder.file("text.dll"), {text.begin(), text.end()}, "is not a DLL"},
    };
    for (const Case& c : cases) {
        std::ofstream(c.file, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        const ProbeResult result = vlxsim_test::run_probe(LOADING_PROBE, folder, {}, {"use:" + c.file});
        ASSERT_EQ(result.lines.size(), 1U) << result.errors;
        const std::string& message = result.lines[0].result;
        EXPECT_NE(message.find(native(c.file.c_str()) + " " + c.says), std::string::npos) << message;
    }
}
#else
TEST(NoScannerLibraryTest, TheMessageNamesTheSearchAndEveryWayToTheSimulator)
{
    const TemporaryFolder folder;
    const ProbeResult result = vlxsim_test::run_probe(LOADING_PROBE, folder, {{"LD_LIBRARY_PATH", ""}}, {"loaded"});
    ASSERT_EQ(result.lines.size(), 1U) << result.errors;
    const std::string& message = result.lines[0].result;
    EXPECT_EQ(result.lines[0].status, 0);
    for (const char* part :
         {"ScannerLibraryException: cannot load the scanner library libvlxVolarin.so: ", "LD_LIBRARY_PATH",
          "loader cache", "VolarinHelper::ScannerLibrary::UseSimulator()", "VOLARINHELPER_SCANNER_LIBRARY=simulator",
          "VolarinHelper::Simulator", "volarin --simulator"}) {
        EXPECT_NE(message.find(part), std::string::npos) << part << " missing from: " << message;
    }
}
#endif

} // namespace
