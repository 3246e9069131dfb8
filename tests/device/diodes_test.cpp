// The green and red indicator diodes.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Enums.hpp>

#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using volarin_test::OpenDeviceTest;
using volarin_test::recorded_calls_of;
using VolarinHelper::DiodesStatus;

// Each row pairs the two values written with what the two properties must read back. The
// properties give a bool, so the distinction between permanent and periodic light is lost on
// reading: in these rows, anything other than turn_off reads as on.
struct DiodesCase {
    DiodesStatus green;
    DiodesStatus red;
    bool green_on;
    bool red_on;
};

// The values go through int because a std::uint8_t sent to a stream is printed as a character and
// not as a number.
void PrintTo(const DiodesCase& row, std::ostream* out)
{
    *out << "green " << int{static_cast<std::uint8_t>(row.green)} << ", red "
         << int{static_cast<std::uint8_t>(row.red)};
}

class Diodes : public OpenDeviceTest, public ::testing::WithParamInterface<DiodesCase> {};

TEST_P(Diodes, SetPassesBothValuesInOrderAndEachReadsItsOwn)
{
    const DiodesCase& row = GetParam();
    device.SetDiodesStatus(row.green, row.red);

    const auto sets = recorded_calls_of("vlxScanSetDiodesStatus");
    // One call carries both diodes. Setting them one after the other would need two and fail here.
    ASSERT_EQ(sets.size(), 1U);
    EXPECT_EQ(sets[0].handle, handle);
    // Green comes before red. The rows with two different values would fail if the arguments were
    // swapped on the way.
    EXPECT_EQ(sets[0].numbers,
              (std::vector<std::int64_t>{static_cast<std::uint8_t>(row.green), static_cast<std::uint8_t>(row.red)}));

    // The getters are checked against separate expectations, so one that reads the other diode's
    // value fails in the rows where the two differ.
    EXPECT_EQ(device.get_GreenDiodesStatus(), row.green_on);
    EXPECT_EQ(device.get_RedDiodesStatus(), row.red_on);
    // Each property asks the library on its own.
    EXPECT_EQ(vlxsimCountCalls("vlxScanGetDiodesStatus"), 2U);
}

// The first two rows mirror each other with one diode on and the other off, so a swap cannot pass
// unnoticed. Periodic light has to count as on.
INSTANTIATE_TEST_SUITE_P(
    Device, Diodes,
    ::testing::Values(DiodesCase{DiodesStatus::turn_on_permanent, DiodesStatus::turn_off, true, false},
                      DiodesCase{DiodesStatus::turn_off, DiodesStatus::turn_on_period, false, true},
                      DiodesCase{DiodesStatus::turn_off, DiodesStatus::turn_off, false, false},
                      // A value outside the named members reaches the library unchanged, and reads on.
                      DiodesCase{static_cast<DiodesStatus>(7), static_cast<DiodesStatus>(2), true, true}));

} // namespace
