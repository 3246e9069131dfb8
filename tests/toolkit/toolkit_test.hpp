// Shared by the toolkit's tests: an open device on the simulator, and a finger to lift and place.
#pragma once

#include <VolarinHelper/Device.hpp>

#include <gtest/gtest.h>
#include <support/simulator.hpp>
#include <vlxsim.h>

namespace toolkit_test {

// Lifts the finger so that the scanner answers "no finger": status 0, last error 0. A simulator
// that still leaves a code for it gets that answer scripted.
inline void lift_finger()
{
    vlxsimSetFingerPresent(0);
    vlxsimFail("vlxScanIsFingerPresent", 0, VLXSIM_ALWAYS);
}

inline void place_finger()
{
    vlxsimClearFailures();
    vlxsimSetFingerPresent(1);
}

using ToolkitTest = volarin_test::OpenDeviceTest;

} // namespace toolkit_test
