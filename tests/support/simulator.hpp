// A fixture that puts the simulated scanner back to its defaults around every test, and
// readers for the simulator's call record.
#pragma once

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

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { vlxsimReset(); }
    void TearDown() override { vlxsimReset(); }
};

} // namespace volarin_test
