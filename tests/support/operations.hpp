// Every Device operation once: what it runs on, how a failure of the scanner library shows, the
// library calls it makes, a valid run and a run with a bad argument. The state, fault-matrix and
// fuzz suites all read this table, so a new operation is one row of it. No GoogleTest here: the
// fuzzer links it too.
#pragma once

#include <VolarinHelper/Device.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace volarin_test {

enum class Target {
    open_device,   // runs on an open device
    closed_device, // opens the device itself
    no_device,     // a static member
};

enum class Failure {
    raises,      // VolarinException carrying the code
    reads_false, // returns false and raises nothing
    unchecked,   // returns what the library returned and raises nothing
    impossible,  // makes no library call that reports a failure
};

// The exception of a failed argument check, by exact type.
enum class ArgumentError {
    null,         // ArgumentNullException
    invalid,      // ArgumentException
    out_of_range, // ArgumentOutOfRangeException
};

struct BadArgument {
    std::function<void(VolarinHelper::Device&)> run;
    ArgumentError raises;
    // The parameter name; for an ArgumentException, which has none, its whole message.
    const char* name;
};

struct Operation {
    const char* name;
    Target target;
    Failure failure;
    // The library calls of a valid run on the simulator's default scanner, in order.
    std::vector<const char*> calls;
    // Runs the operation once with valid arguments; the result is what a caller can compare (a
    // bool, a number, a length). A static member ignores the device.
    std::function<std::int64_t(VolarinHelper::Device&)> valid;
    // A run that its own argument checks refuse; none for an operation without arguments.
    std::optional<BadArgument> bad_argument;
};

const std::vector<Operation>& operations();

} // namespace volarin_test
