// The state file (VLXSIM_STATE): what survives across processes, concurrent writers, and
// files that are not the simulator's.
#include "probe_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vlxsim_test::Probe;
using vlxsim_test::ProbeResult;
using vlxsim_test::read_bytes;
using vlxsim_test::run_probe;
using vlxsim_test::TemporaryFolder;
using vlxsim_test::write_bytes;

// Fixture whose tests hand work from one probe process to the next through a single state file, so
// a value read back by a later process can only have come from that file.
class StateTest : public ::testing::Test {
protected:
    // Runs one probe process to its end and expects exit code 0, one output line per operation and
    // status 1 on each. The result is returned even when a check fails, so the test's own
    // expectations still run.
    ProbeResult probe(const std::vector<std::string>& operations, const std::string& interfaces = "0")
    {
        ProbeResult result = run_probe(VLXSIM_PROBE, folder,
                                       {{"VLXSIM_STATE", state_file}, {"VLXSIM_INTERFACES", interfaces}}, operations);
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        EXPECT_EQ(result.lines.size(), operations.size()) << result.errors;
        for (const auto& line : result.lines) {
            EXPECT_EQ(line.status, 1) << line.operation << " failed with " << line.error << "; " << result.errors;
        }
        return result;
    }

    // The results of the probe's lines.
    static std::vector<std::string> results(const ProbeResult& result)
    {
        std::vector<std::string> texts;
        for (const auto& line : result.lines) {
            texts.push_back(line.result);
        }
        return texts;
    }

    // Declared before state_file, whose initializer calls folder.file(): members are initialized
    // in declaration order.
    TemporaryFolder folder;
    std::string state_file = folder.file("scanner.state");
};

TEST_F(StateTest, EverythingTheScannerKeepsSurvivesTheProcess)
{
    const ProbeResult written =
        probe({"open", "save:0:0102", "save:4094:feff", "save7:61626364656667", "setcode:11223344556677",
               "savesecret:11223344556677:73656372657421", "setoptions:7:5", "setdiodes:255:1", "setbase:3"},
              "0,3");
    // Status 1 does not rule out a message on the error stream, as the damaged-file test shows, so
    // it is checked separately.
    EXPECT_EQ(written.errors, "");

    // The base interface reads 3 by now, so this process names interface 0 explicitly, where the
    // values are expected.
    const ProbeResult read = probe({"base", "open:0", "restore:0:2", "restore:4094:2", "restore7",
                                    "restoresecret:11223344556677", "options", "diodes"},
                                   "0,3");
    EXPECT_EQ(results(read),
              (std::vector<std::string>{"3", "", "0102", "feff", "61626364656667", "73656372657421", "5", "255,1"}));
    EXPECT_EQ(read.errors, "");
}

TEST_F(StateTest, ScannersOnOtherInterfacesKeepTheirOwnState)
{
    // Only interface 3 is written, so interface 0 must still read seven zero bytes.
    probe({"open:3", "save7:33333333333333"}, "0,3");
    const ProbeResult read = probe({"open:0", "restore7", "open:3", "restore7"}, "0,3");
    EXPECT_EQ(results(read), (std::vector<std::string>{"", "00000000000000", "", "33333333333333"}));
}

TEST_F(StateTest, ConcurrentWritersLoseNothing)
{
    // Writes per process. One fills offsets 0, 2, ... 298 with 161 (a1), the other 1, 3, ... 299
    // with 178 (b2).
    constexpr int writes = 150;
    const std::vector<std::pair<std::string, std::string>> variables = {{"VLXSIM_STATE", state_file}};
    {
        // Interleaved offsets: every write of one process lands between two of the other's.
        Probe even(VLXSIM_PROBE, folder, variables, {"open", "fill:0:2:" + std::to_string(writes) + ":161"});
        Probe odd(VLXSIM_PROBE, folder, variables, {"open", "fill:1:2:" + std::to_string(writes) + ":178"});
        // Both probes are constructed before either is waited for, so their writes can overlap.
        for (Probe* writer : {&even, &odd}) {
            const ProbeResult result = writer->wait();
            // Fatal, because the next line indexes lines[1].
            ASSERT_EQ(result.lines.size(), 2U) << result.errors;
            EXPECT_EQ(result.lines[1].status, 1) << result.lines[1].result << " writes stored; " << result.errors;
            EXPECT_EQ(result.errors, "");
        }
    }
    const ProbeResult read = probe({"open", "restore:0:" + std::to_string(2 * writes + 1)});
    EXPECT_EQ(read.errors, "") << "the file is intact";
    std::string expected;
    for (int index = 0; index < writes; ++index) {
        expected += "a1b2";
    }
    // 2 * 150 + 1 = 301 bytes are read, so the last one, at offset 300, lies past both writers and
    // must still be zero.
    expected += "00";
    EXPECT_EQ(read.lines[1].result, expected);

    std::vector<std::string> entries = folder.entries();
    // Sorted so that the comparison does not depend on directory order. The lock file is expected
    // to remain.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"scanner.state", "scanner.state.lock"}))
        << "no temporary file is left";
}

TEST_F(StateTest, ASuccessLeavesTheLastErrorAloneWhateverTheFileDid)
{
    // Before the file exists its lookup fails inside the call, and after it exists it is read.
    EXPECT_EQ(results(probe({"open", "keeps", "save7:01020304050607", "keeps"})),
              (std::vector<std::string>{"", "4242", "", "4242"}));
}

TEST_F(StateTest, AnEmptyFileIsAFreshState)
{
    write_bytes(state_file, {});
    probe({"open", "save7:01020304050607"});
    // A second process reads the value, which shows that the save replaced the empty file.
    EXPECT_EQ(results(probe({"open", "restore7"}))[1], "01020304050607");
}

TEST_F(StateTest, AForeignOrDamagedFileIsLeftAsItWas)
{
    probe({"open", "save:0:0102030405", "save7:01020304050607"});
    const std::vector<std::uint8_t> valid = read_bytes(state_file);
    // The cases below index into these bytes. With at least 21 of them, the flipped bit lands at
    // index 10 or later, beyond the 8 magic bytes and byte 8.
    ASSERT_GT(valid.size(), 20U);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The second and third cases start as plain copies and are altered below by index, so
    // reordering the list means changing those indices.
    std::vector<Case> cases = {{"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
                               {"one flipped bit", valid},
                               {"another version", valid},
                               {"truncated", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1)},
                               {"magic only", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 8)}};
    cases[1].bytes[valid.size() / 2] ^= 0x10;
    // Must differ from the value the simulator writes here, or the case would be an intact file.
    cases[2].bytes[8] = 2;

    for (const Case& c : cases) {
        write_bytes(state_file, c.bytes);
        // The save must report success, since probe() expects status 1, and yet not reach the
        // file. The final restore reads zeros, not the 0102030405 stored earlier.
        const ProbeResult result = probe({"open", "restore7", "save7:7f7f7f7f7f7f7f", "restore:0:5"});
        EXPECT_NE(result.errors.find("\"" + state_file + "\" is left untouched"), std::string::npos)
            << c.name << ": " << result.errors;
        // One newline means one message for the whole process, although four operations ran.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << c.name << ": " << result.errors;
        EXPECT_EQ(results(result), (std::vector<std::string>{"", "00000000000000", "", "0000000000"}))
            << c.name << ": the simulator runs on its defaults";
        EXPECT_EQ(read_bytes(state_file), c.bytes) << c.name << ": the file was changed";
    }
}

} // namespace
