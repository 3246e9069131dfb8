// Captures through the library and the simulated scanner carry the drawn fingerprints.
#include "ridge_period.hpp"

#include <VolarinHelper/Device.hpp>

#include <gtest/gtest.h>
#include <support/simulator.hpp>

#include <utility>

namespace {

using print_test::central_ridge_peak;
using print_test::Picture;

class SimulatorCapture : public volarin_test::OpenDeviceTest {
protected:
    Picture picture_of(VolarinHelper::ByteArray bytes)
    {
        const VolarinHelper::Size size = device.get_ImageSize();
        return Picture{size.Width, size.Height, std::move(bytes)};
    }
};

TEST_F(SimulatorCapture, ImageShowsFingerRidgesAndDarkImageNone)
{
    const print_test::RidgePeak ridges = central_ridge_peak(picture_of(device.GetImage(4)));
    EXPECT_GE(ridges.period, 7.0);
    EXPECT_LE(ridges.period, 12.0);
    EXPECT_GT(ridges.strength, 8.0);
    EXPECT_LT(central_ridge_peak(picture_of(device.GetDarkImage())).strength, 3.0);
}

} // namespace
