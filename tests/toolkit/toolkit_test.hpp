// Shared by the toolkit's tests: an open device on the simulator, and a finger to lift and place.
#pragma once

#include <VolarinHelper/Device.hpp>

#include <gtest/gtest.h>
#include <support/simulator.hpp>
#include <vlxsim.h>

namespace toolkit_test {

inline void lift_finger()
{
    vlxsimSetFingerPresent(0);
}

inline void place_finger()
{
    vlxsimSetFingerPresent(1);
}

using ToolkitTest = volarin_test::OpenDeviceTest;

} // namespace toolkit_test
