// A fixture that puts the simulated scanner back to its defaults around every test, and
// readers for the simulator's call record.
#pragma once

#include <VolarinHelper/Device.hpp>

#include <gtest/gtest.h>
#include <vlxsim.h>

#include <cstdint>
#include <string>
#include <vector>

namespace volarin_test {

// One recorded call, with its pointers' bytes copied out of the simulator.
struct RecordedCall {
    std::string function;
    const void* handle = nullptr;
    std::vector<std::int64_t> numbers;
    std::vector<const void*> pointers;
    std::vector<std::uint8_t> input;
    bool has_text = false;
    std::string text;
    std::int64_t result = 0;
    const void* opened_handle = nullptr;
    std::uint32_t last_error = 0;
};

// Every call since the last reset, in order.
std::vector<RecordedCall> recorded_calls();

// The names of the recorded calls, in order.
std::vector<std::string> recorded_functions();

// The recorded calls of one function, in order.
std::vector<RecordedCall> recorded_calls_of(const std::string& function);

// Makes the next `times` calls of `function` fail with `code`; a name the simulator does not
// know fails the test instead of scripting nothing.
void fail_next(const char* function, std::uint32_t code, std::int32_t times = 1);

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { vlxsimReset(); }
    void TearDown() override { vlxsimReset(); }
};

// A device opened on the default scanner, with the call record cleared after the open.
class OpenDeviceTest : public SimulatorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    VolarinHelper::Device device;
    // The handle the simulator gave out for `device`.
    const void* handle = nullptr;
};

} // namespace volarin_test
