// A class derived from Device: its own name in ObjectDisposedException, its protected view of
// the state, and its Dispose(bool) taking part in Dispose().
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/exceptions.hpp"
#include "support/simulator.hpp"

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <vector>

namespace app {

// What an application adds on top of Device: an operation of its own and extra clean-up.
class Scanner : public VolarinHelper::Device {
public:
    using Device::Dispose;

    struct Observed {
        bool disposing;
        bool disposed_after_base;
        bool handle_after_base;
    };

    void own_operation() { CheckDispose(); }
    [[nodiscard]] bool has_handle() const { return m_hDevice != nullptr; }
    [[nodiscard]] bool is_disposed() const { return m_bDispose; }
    [[nodiscard]] std::int32_t last_error_code() const { return m_LastErrorCode; }

    std::vector<Observed> observed;

protected:
    void Dispose(bool disposing) override
    {
        Device::Dispose(disposing);
        observed.push_back({disposing, m_bDispose, m_hDevice != nullptr});
    }
};

namespace inner {
class Station final : public Scanner {};
} // namespace inner

} // namespace app

namespace {

using volarin_test::catch_exactly;
using volarin_test::SimulatorTest;
using VolarinHelper::ObjectDisposedException;
using VolarinHelper::VolarinException;

using DerivedDeviceTest = SimulatorTest;

TEST_F(DerivedDeviceTest, DisposedObjectNamesItsOwnFullType)
{
    app::Scanner scanner;
    app::inner::Station station;
    scanner.Dispose();
    station.Dispose();

    if (const auto error = catch_exactly<ObjectDisposedException>([&] { scanner.Open(); })) {
        EXPECT_EQ(error->get_ObjectName(), "app.Scanner");
    }
    // CheckDispose in the derived class's own operation names the same type.
    if (const auto error = catch_exactly<ObjectDisposedException>([&] { scanner.own_operation(); })) {
        EXPECT_EQ(error->get_ObjectName(), "app.Scanner");
    }
    if (const auto error = catch_exactly<ObjectDisposedException>([&] { station.GetImage(1); })) {
        EXPECT_EQ(error->get_ObjectName(), "app.inner.Station");
    }
}

TEST_F(DerivedDeviceTest, OverriddenDisposeTakesPartInDispose)
{
    app::Scanner scanner;
    scanner.Open();
    ASSERT_TRUE(scanner.has_handle());

    scanner.Dispose();
    ASSERT_EQ(scanner.observed.size(), 1U);
    EXPECT_TRUE(scanner.observed[0].disposing);
    EXPECT_TRUE(scanner.observed[0].disposed_after_base);
    EXPECT_FALSE(scanner.observed[0].handle_after_base);
    EXPECT_EQ(vlxsimOpenHandleCount(), 0);

    // A second Dispose() reaches the override again, and the base does nothing more.
    scanner.Dispose();
    ASSERT_EQ(scanner.observed.size(), 2U);
    EXPECT_TRUE(scanner.observed[1].disposing);
    EXPECT_EQ(vlxsimCountCalls("vlxScanCloseDevice"), 1U);
}

TEST_F(DerivedDeviceTest, ProtectedFieldsFollowTheLifeCycle)
{
    app::Scanner scanner;
    EXPECT_FALSE(scanner.has_handle());
    EXPECT_FALSE(scanner.is_disposed());
    EXPECT_EQ(scanner.last_error_code(), 0);

    volarin_test::fail_next("vlxScanOpenDevice", VLXSIM_ERROR_NO_DEVICE);
    EXPECT_THROW(scanner.Open(), VolarinException);
    // A failed open stores the code where only a derived class can read it.
    EXPECT_FALSE(scanner.has_handle());
    EXPECT_EQ(scanner.last_error_code(), static_cast<std::int32_t>(VLXSIM_ERROR_NO_DEVICE));

    scanner.Open();
    EXPECT_TRUE(scanner.has_handle());
    EXPECT_EQ(scanner.last_error_code(), 0);
    scanner.Close();
    EXPECT_FALSE(scanner.has_handle());
    EXPECT_FALSE(scanner.is_disposed());
    // Closed is not disposed: CheckDispose lets a derived operation go on to its own checks.
    EXPECT_NO_THROW(scanner.own_operation());
}

TEST_F(DerivedDeviceTest, DestroyingAnOpenDerivedObjectClosesItsHandleOnce)
{
    {
        app::inner::Station station;
        station.Open();
    }
    EXPECT_EQ(vlxsimCountCalls("vlxScanCloseDevice"), 1U);
    EXPECT_EQ(vlxsimOpenHandleCount(), 0);
    EXPECT_EQ(vlxsimInvalidCloseCount(), 0);
}

} // namespace
