// The scanner's memory: argument checks and their order, the size query before the range
// check, what reaches the library, and round trips through every area.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using volarin_test::catch_exactly;
using volarin_test::fail_next;
using volarin_test::OpenDeviceTest;
using volarin_test::recorded_calls_of;
using volarin_test::recorded_functions;
using VolarinHelper::ArgumentException;
using VolarinHelper::ArgumentNullException;
using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::ByteArray;
using VolarinHelper::Device;
using VolarinHelper::VolarinException;

using Bytes = std::vector<std::uint8_t>;
using Functions = std::vector<std::string>;

// Bytes 1, 2, 3, ... so that a shifted or truncated copy shows.
Bytes counting(std::size_t length, std::uint8_t first = 1)
{
    Bytes bytes(length);
    // The values are bytes and wrap after 255. 200 bytes from 1 end at 200, and 7 bytes from 0xF0
    // end at 0xF6, so no sequence in these tests wraps.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// ---- Argument checks ------------------------------------------------------------------------

enum class Kind { null, argument, out_of_range };

// One row is one bad call and the error it must raise. Where a call has several faults, the row
// names the one that must win, so the table also fixes the order of the checks.
struct ArgumentCase {
    const char* name;
    std::function<void(Device&)> operation;
    Kind kind;
    const char* name_given; // parameter name, or the whole message of an ArgumentException
    bool after_size_query;  // a range failure comes after the size query has reset the code
};

void PrintTo(const ArgumentCase& row, std::ostream* out)
{
    *out << row.name;
}

// Prepares a known starting point for the rows: a memory of 100 bytes, a leftover error code and
// an empty call record. The leftover code tells whether a refused call got as far as the library.
class MemoryArguments : public OpenDeviceTest, public ::testing::WithParamInterface<ArgumentCase> {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the steps below work on its device.
        OpenDeviceTest::SetUp();
        // A small round size keeps the range rows easy to follow: 90 + 11 is 101 and just too far.
        vlxsimSetMemorySize(100);
        // A code from an earlier failure, which a check failing before the library work keeps.
        fail_next("vlxScanRestore7Bytes", VLXSIM_ERROR_INVALID_HANDLE);
        // This uses up the injected failure, so it cannot hit the operation under test, and leaves
        // its code on the device.
        EXPECT_THROW(device.RestoreBytes(), VolarinException);
        // Without this, the failed restore would appear in the record that the test compares.
        vlxsimClearCalls();
    }
};

// The exception is checked first, then the traces of the call. A check that needs no library
// leaves the record empty and the old code in place. A range check comes after a successful size
// query, which is recorded and has reset the code to 0.
TEST_P(MemoryArguments, FirstFailingCheckDecidesTheError)
{
    const ArgumentCase& row = GetParam();
    // Wrapped once, so that each case below runs the same operation and differs only in the
    // exception type it accepts.
    const auto run = [&] { row.operation(device); };
    switch (row.kind) {
    case Kind::null:
        // A missing or different exception skips only the details. The checks after the switch
        // still run and show how far the call got.
        if (const auto error = catch_exactly<ArgumentNullException>(run)) {
            EXPECT_EQ(error->get_ParamName(), row.name_given);
        }
        break;
    case Kind::argument:
        if (const auto error = catch_exactly<ArgumentException>(run)) {
            EXPECT_EQ(error->get_Message(), row.name_given);
            // For this kind the parameter's name travels as the message and the parameter name
            // itself stays empty, so both are checked.
            EXPECT_EQ(error->get_ParamName(), "");
        }
        break;
    case Kind::out_of_range:
        if (const auto error = catch_exactly<ArgumentOutOfRangeException>(run)) {
            EXPECT_EQ(error->get_ParamName(), row.name_given);
        }
        break;
    }
    if (row.after_size_query) {
        // The query must be the sole call: a range failure may not reach the save or restore
        // function.
        EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetExtMemorySize"});
        EXPECT_EQ(device.get_LastErrorCode(), 0);
    } else {
        // Nothing may reach the library, not even the size query.
        EXPECT_EQ(recorded_functions(), Functions{});
        EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_HANDLE));
    }
}

// These arrays live at namespace scope, so the lambdas in the table can use them without a
// capture.
const Bytes six = counting(6);
const Bytes seven = counting(7);
const Bytes eight = counting(8);
const Bytes five = counting(5);
const Bytes ten = counting(10);
const Bytes two_hundred = counting(200);
// Present but empty, which is not the same as std::nullopt: it fails the length check as an
// argument error and not as a null one.
const Bytes none;

// Rows with two faults fix the order: in SaveMemory(ten, -1, 11) the count over the length wins
// over the negative offset. The save rows that test the range pass enough data for the earlier
// count check. With 100 bytes of memory, 90 + 11 = 101 is refused, and so is offset 101 with a
// count of 0. The INT_MAX rows need a comparison that does not overflow: INT_MAX + 1 in 32 bits
// could turn negative and look as if it were in range.
INSTANTIATE_TEST_SUITE_P(
    Device, MemoryArguments,
    ::testing::Values(
        ArgumentCase{"SaveBytesAbsent", [](Device& d) { d.SaveBytes(std::nullopt); }, Kind::null, "buffer", false},
        ArgumentCase{"SaveBytesSix", [](Device& d) { d.SaveBytes(six); }, Kind::argument, "buffer", false},
        ArgumentCase{"SaveBytesEight", [](Device& d) { d.SaveBytes(eight); }, Kind::argument, "buffer", false},
        ArgumentCase{"SaveBytesEmpty", [](Device& d) { d.SaveBytes(none); }, Kind::argument, "buffer", false},
        ArgumentCase{"SetCodeAbsent", [](Device& d) { d.SetAuthorizationCode(std::nullopt); }, Kind::null, "buffer",
                     false},
        ArgumentCase{"SetCodeSix", [](Device& d) { d.SetAuthorizationCode(six); }, Kind::argument, "buffer", false},
        ArgumentCase{"SetCodeEight", [](Device& d) { d.SetAuthorizationCode(eight); }, Kind::argument, "buffer", false},
        // The code is checked before the buffer.
        ArgumentCase{"SaveSecretBothAbsent", [](Device& d) { d.SaveSecretBytes(std::nullopt, std::nullopt); },
                     Kind::null, "code", false},
        ArgumentCase{"SaveSecretCodeAbsent", [](Device& d) { d.SaveSecretBytes(std::nullopt, six); }, Kind::null,
                     "code", false},
        ArgumentCase{"SaveSecretCodeSixBufferAbsent", [](Device& d) { d.SaveSecretBytes(six, std::nullopt); },
                     Kind::argument, "code", false},
        ArgumentCase{"SaveSecretBufferAbsent", [](Device& d) { d.SaveSecretBytes(seven, std::nullopt); }, Kind::null,
                     "buffer", false},
        ArgumentCase{"SaveSecretBufferEight", [](Device& d) { d.SaveSecretBytes(seven, eight); }, Kind::argument,
                     "buffer", false},
        ArgumentCase{"RestoreSecretAbsent", [](Device& d) { d.RestoreSecretBytes(std::nullopt); }, Kind::null, "code",
                     false},
        ArgumentCase{"RestoreSecretEight", [](Device& d) { d.RestoreSecretBytes(eight); }, Kind::argument, "code",
                     false},
        // Absent data first, then count against the length, then the signs of offset and count.
        ArgumentCase{"SaveMemoryAbsent", [](Device& d) { d.SaveMemory(std::nullopt, -1, -1); }, Kind::null, "data",
                     false},
        ArgumentCase{"SaveMemoryCountOverLength", [](Device& d) { d.SaveMemory(ten, 0, 11); }, Kind::out_of_range,
                     "count", false},
        ArgumentCase{"SaveMemoryCountOverLengthBeforeOffset", [](Device& d) { d.SaveMemory(ten, -1, 11); },
                     Kind::out_of_range, "count", false},
        ArgumentCase{"SaveMemoryNegativeOffset", [](Device& d) { d.SaveMemory(ten, -1, 5); }, Kind::argument, "offset",
                     false},
        ArgumentCase{"SaveMemoryNegativeCount", [](Device& d) { d.SaveMemory(five, 0, -1); }, Kind::argument, "count",
                     false},
        ArgumentCase{"SaveMemoryOffsetBeforeCount", [](Device& d) { d.SaveMemory(five, INT_MIN, INT_MIN); },
                     Kind::argument, "offset", false},
        ArgumentCase{"RestoreMemoryNegativeOffset", [](Device& d) { d.RestoreMemory(-1, -1); }, Kind::argument,
                     "offset", false},
        ArgumentCase{"RestoreMemoryNegativeCount", [](Device& d) { d.RestoreMemory(0, -1); }, Kind::argument, "count",
                     false},
        // The range check follows the size query (of 100 here) and names no parameter.
        ArgumentCase{"RestoreMemoryPastTheEnd", [](Device& d) { d.RestoreMemory(90, 11); }, Kind::out_of_range, "",
                     true},
        ArgumentCase{"RestoreMemoryEmptyPastTheEnd", [](Device& d) { d.RestoreMemory(101, 0); }, Kind::out_of_range, "",
                     true},
        ArgumentCase{"RestoreMemoryLargestOffset", [](Device& d) { d.RestoreMemory(INT_MAX, 1); }, Kind::out_of_range,
                     "", true},
        ArgumentCase{"RestoreMemoryLargestBoth", [](Device& d) { d.RestoreMemory(INT_MAX, INT_MAX); },
                     Kind::out_of_range, "", true},
        ArgumentCase{"SaveMemoryPastTheEnd", [](Device& d) { d.SaveMemory(two_hundred, 90, 11); }, Kind::out_of_range,
                     "", true},
        ArgumentCase{"SaveMemoryLargestOffset", [](Device& d) { d.SaveMemory(five, INT_MAX, 1); }, Kind::out_of_range,
                     "", true}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// ---- The size query -------------------------------------------------------------------------

using MemoryTest = OpenDeviceTest;

TEST_F(MemoryTest, MemorySizeIsWhatTheScannerReports)
{
    // 4096 is what the simulator reports until a test sets another size.
    EXPECT_EQ(device.get_MemorySize(), 4096);
    vlxsimSetMemorySize(100);
    // The second read sees the new size, so the first answer was not cached.
    EXPECT_EQ(device.get_MemorySize(), 100);
}

TEST_F(MemoryTest, FailedSizeQueryEndsTheOperationBeforeTheRangeCheck)
{
    const std::function<void()> operations[] = {
        [this] { device.RestoreMemory(0, 1); },
        [this] { device.SaveMemory(ten, 0, 1); },
        // Out of range too: the failing query decides.
        [this] { device.RestoreMemory(INT_MAX, 1); },
    };
    // All three end the same way, although the last would also fail the range check: without a
    // size there is nothing to compare with.
    for (const auto& operation : operations) {
        vlxsimClearCalls();
        // The failure has to be set up again in each round, because the operation of the round
        // before used it up.
        fail_next("vlxScanGetExtMemorySize", VLXSIM_ERROR_INVALID_HANDLE);
        const auto error = catch_exactly<VolarinException>(operation);
        // The exception is dereferenced on the next line, so the test cannot go on without it.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->get_ErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_HANDLE));
        EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_INVALID_HANDLE));
        EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetExtMemorySize"});
    }
}

// The limit itself is allowed: 90 + 10 = 100 equals the size, so bytes 90 to 99 are read. One byte
// more is refused in the argument table.
TEST_F(MemoryTest, RangeEndingAtTheSizeProceeds)
{
    vlxsimSetMemorySize(100);
    const ByteArray read = device.RestoreMemory(90, 10);
    EXPECT_EQ(read.size(), 10U);
    const auto calls = recorded_calls_of("vlxScanRestoreExtMemory");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].handle, handle);
    // The library receives the offset first and then the count.
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{90, 10}));
    // The buffer the library filled is the one returned, without a copy in between.
    EXPECT_EQ(calls[0].pointers.at(0), read.data());
}

// ---- Counts of 0 ----------------------------------------------------------------------------

TEST_F(MemoryTest, RestoringNothingGivesAnEmptyArrayAfterTheSizeQueryOnly)
{
    vlxsimSetMemorySize(100);
    // Offset 100 with a count of 0 ends exactly at the size and is accepted, while 101 is refused
    // even for an empty range. A count of 0 does not bypass the range check.
    for (const std::int32_t offset : {0, 100}) {
        SCOPED_TRACE(offset);
        // Each offset starts with an empty record, so the single query expected below belongs to
        // it alone.
        vlxsimClearCalls();
        EXPECT_TRUE(device.RestoreMemory(offset, 0).empty());
        EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetExtMemorySize"});
        EXPECT_EQ(device.get_LastErrorCode(), 0);
    }
}

TEST_F(MemoryTest, SavingNothingFromEmptyDataMakesNoSaveCall)
{
    vlxsimSetMemorySize(100);
    // The data is present, so it is not a null error, and the range 100 + 0 fits. The size query
    // still runs, but nothing is handed over for saving.
    device.SaveMemory(none, 100, 0);
    EXPECT_EQ(recorded_functions(), Functions{"vlxScanGetExtMemorySize"});
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

// The counterpart of the test above: what decides is whether the data is empty, not whether the
// count is 0. Five bytes with a count of 0 still lead to a save call, with a valid pointer and
// nothing to write.
TEST_F(MemoryTest, SavingNothingFromNonEmptyDataCallsTheLibraryWithACountOfZero)
{
    vlxsimSetMemorySize(100);
    device.SaveMemory(five, 100, 0);
    const auto calls = recorded_calls_of("vlxScanSaveExtMemory");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{100, 0}));
    EXPECT_EQ(calls[0].pointers.at(0), five.data());
}

// ---- What reaches the library ---------------------------------------------------------------

TEST_F(MemoryTest, SaveMemoryWritesOnlyTheFirstCountBytesOfData)
{
    vlxsimSetMemorySize(16);
    // Ten bytes are offered but the count is 4, so bytes 1 to 4 go to addresses 5 to 8 and the
    // values 5 to 10 stay behind.
    device.SaveMemory(ten, 5, 4);

    const auto calls = recorded_calls_of("vlxScanSaveExtMemory");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[0].numbers, (std::vector<std::int64_t>{5, 4}));
    // The caller's own array, read in place.
    EXPECT_EQ(calls[0].pointers.at(0), ten.data());
    // The simulator recorded the bytes it was given, which shows that the count and not the
    // array's length set the amount.
    EXPECT_EQ(calls[0].input, (Bytes{1, 2, 3, 4}));

    // Reading the whole memory back shows the zeros on both sides, so nothing was written before
    // address 5 or after address 8.
    EXPECT_EQ(device.RestoreMemory(0, 16), (Bytes{0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MemoryTest, SecretCallsHandTheCodeBeforeTheData)
{
    const Bytes code(7, 0);
    // Both calls go through the real check of the code, so the bytes are inspected on calls that
    // succeed.
    device.SaveSecretBytes(code, seven);
    device.RestoreSecretBytes(code);

    // The simulator records the input arrays one after another: seven bytes of code followed by
    // seven of data, 14 in all. Swapped arguments would give the other order.
    Bytes code_then_data = code;
    code_then_data.insert(code_then_data.end(), seven.begin(), seven.end());
    EXPECT_EQ(recorded_calls_of("vlxScanSaveSecret7Bytes").at(0).input, code_then_data);
    const auto restore = recorded_calls_of("vlxScanRestoreSecret7Bytes").at(0);
    // For a restore only the code is input, so the recorded bytes end after seven.
    EXPECT_EQ(restore.input, code);
    // Two pointers, the code and the array for the result. The code comes first here as well, and
    // it is the caller's own array.
    ASSERT_EQ(restore.pointers.size(), 2U);
    EXPECT_EQ(restore.pointers[0], code.data());
}

// ---- Round trips ----------------------------------------------------------------------------

TEST_F(MemoryTest, PlainAreaRoundTrips)
{
    // The area starts as zeros, so the bytes read after the save must have come from it.
    EXPECT_EQ(device.RestoreBytes(), Bytes(7, 0));
    device.SaveBytes(seven);
    EXPECT_EQ(device.RestoreBytes(), seven);
    EXPECT_EQ(recorded_calls_of("vlxScanSave7Bytes").at(0).input, seven);
}

// Follows the protected area through a change of code: save and read with the first code, change
// it, see both operations refused with the old one, then read with the new one. The order matters,
// since each step relies on the state the step before left in the simulator.
TEST_F(MemoryTest, ProtectedAreaRoundTripsAndRefusesAWrongCode)
{
    const Bytes initial_code(7, 0);
    const Bytes new_code = counting(7, 0x41);
    // These bytes differ from the ones the refused save offers later, so it is clear which of the
    // two the area holds.
    const Bytes secret = counting(7, 0xF0);

    device.SaveSecretBytes(initial_code, secret);
    EXPECT_EQ(device.RestoreSecretBytes(initial_code), secret);

    // The change takes only the new code and leaves the stored data alone: the same secret is read
    // back under the new code at the end.
    device.SetAuthorizationCode(new_code);
    EXPECT_EQ(recorded_calls_of("vlxScanSetNewAuthorizationCode").at(0).input, new_code);

    // The old code is refused now, as a library failure that keeps the device open.
    const auto refused = catch_exactly<VolarinException>([&] { device.RestoreSecretBytes(initial_code); });
    // The exception must exist before its code is read.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get_ErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_ACCESS_DENIED));
    // The refusal is also left on the device, where it stays until a later call succeeds.
    EXPECT_EQ(device.get_LastErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_ACCESS_DENIED));
    // Saving is guarded like reading. Different data is offered here, so a write that got through
    // in spite of the error would show in the last read.
    const auto refused_save = catch_exactly<VolarinException>([&] { device.SaveSecretBytes(initial_code, seven); });
    ASSERT_TRUE(refused_save);
    EXPECT_EQ(refused_save->get_ErrorCode(), static_cast<std::int32_t>(VLXSIM_ERROR_ACCESS_DENIED));

    // The refused save changed nothing.
    EXPECT_EQ(device.RestoreSecretBytes(new_code), secret);
    // The read with the new code succeeded on the same device, so the two refusals left nothing
    // behind.
    EXPECT_EQ(device.get_LastErrorCode(), 0);
}

TEST_F(MemoryTest, ExtendedMemoryRoundTripsAtBothEnds)
{
    // The size is asked for and not written down, so the last address follows whatever the
    // simulator reports.
    const std::int32_t size = device.get_MemorySize();
    const Bytes head = counting(32);
    const Bytes tail = counting(7, 0x80);

    device.SaveMemory(head, 0, 32);
    // With a size of 4096 this writes bytes 4089 to 4095, and 4089 + 7 = 4096 just meets the
    // limit.
    device.SaveMemory(tail, size - 7, 7);

    // The head is read after both writes, so a tail that wrapped round to the start would have
    // damaged it.
    EXPECT_EQ(device.RestoreMemory(0, 32), head);
    EXPECT_EQ(device.RestoreMemory(size - 7, 7), tail);
    // The eight bytes right after the head are still 0, so the first save did not run past its 32
    // bytes.
    EXPECT_EQ(device.RestoreMemory(32, 8), Bytes(8, 0));
}

} // namespace
