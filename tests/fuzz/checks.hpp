// What the fuzzer checks after each step: which exception an operation raised, and the simulator's
// record of the library calls it made; a disagreement aborts with the step and the object named.
#pragma once

#include <VolarinHelper/VolarinHelper.hpp>

#include "support/operations.hpp"

#include <vlxsim.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace api_fuzz {

using namespace VolarinHelper;
using volarin_test::Failure;
using volarin_test::Operation;
using volarin_test::Target;

// --- Reporting ---------------------------------------------------------------------------

inline const char* current_step = "setup";
inline int current_slot = -1;

[[noreturn]] inline void violation(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "api_fuzz: step %s on device %d: %s%s%s\n", current_step, current_slot, what,
                 detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

inline void require(bool condition, const char* what)
{
    if (!condition) {
        violation(what);
    }
}

// --- What an operation did ---------------------------------------------------------------

enum class Kind {
    none,
    disposed,
    invalid_operation,
    argument_null,
    argument,
    out_of_range,
    volarin,
    other,
};

inline const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::none:
        return "no exception";
    case Kind::disposed:
        return "ObjectDisposedException";
    case Kind::invalid_operation:
        return "InvalidOperationException";
    case Kind::argument_null:
        return "ArgumentNullException";
    case Kind::argument:
        return "ArgumentException";
    case Kind::out_of_range:
        return "ArgumentOutOfRangeException";
    case Kind::volarin:
        return "VolarinException";
    case Kind::other:
        return "an undeclared exception";
    }
    return "?";
}

struct Outcome {
    Kind kind = Kind::none;
    std::string param;  // the parameter name of an argument error, or the message of an ArgumentException
    std::string object; // the object name of an ObjectDisposedException
    std::int32_t code = 0;
    std::string message; // for the report
};

// Runs one operation and sorts what it threw by its exact type.
template <typename Action>
Outcome run(Action&& action)
{
    Outcome outcome;
    try {
        action();
    } catch (const ObjectDisposedException& error) {
        outcome = {Kind::disposed, {}, error.get_ObjectName(), 0, error.get_Message()};
    } catch (const InvalidOperationException& error) {
        outcome = {Kind::invalid_operation, {}, {}, 0, error.get_Message()};
    } catch (const ArgumentNullException& error) {
        outcome = {Kind::argument_null, error.get_ParamName(), {}, 0, error.get_Message()};
    } catch (const ArgumentOutOfRangeException& error) {
        outcome = {Kind::out_of_range, error.get_ParamName(), {}, 0, error.get_Message()};
    } catch (const ArgumentException& error) {
        // Its name is its whole message and it has no parameter name.
        if (!error.get_ParamName().empty()) {
            violation("an ArgumentException with a parameter name", error.get_ParamName());
        }
        outcome = {Kind::argument, error.get_Message(), {}, 0, error.get_Message()};
    } catch (const VolarinException& error) {
        outcome = {Kind::volarin, {}, {}, error.get_ErrorCode(), error.get_Message()};
    } catch (const std::exception& error) {
        outcome = {Kind::other, {}, {}, 0, error.what()};
    } catch (...) {
        outcome = {Kind::other, {}, {}, 0, "not even a std::exception"};
    }
    return outcome;
}

inline void require_outcome(const Outcome& outcome, Kind kind, std::string_view param = {})
{
    if (outcome.kind != kind) {
        violation("wrong outcome", std::string("expected ") + kind_name(kind) + ", got " + kind_name(outcome.kind) +
                                       " " + outcome.message);
    }
    if ((kind == Kind::argument_null || kind == Kind::argument || kind == Kind::out_of_range) &&
        outcome.param != param) {
        violation("wrong parameter name", "expected '" + std::string(param) + "', got '" + outcome.param + "'");
    }
}

// What an operation's own argument checks raise, if anything: the kind and the parameter name.
using ArgumentError = std::optional<std::pair<Kind, const char*>>;
constexpr ArgumentError no_argument_error;

// --- The simulator's call record -----------------------------------------------------------

inline std::vector<vlxsimCall> step_calls()
{
    std::vector<vlxsimCall> calls(vlxsimCallCount());
    for (std::size_t index = 0; index < calls.size(); ++index) {
        require(vlxsimGetCall(index, &calls[index]) != 0, "the call record changed while read");
    }
    return calls;
}

inline bool is(const vlxsimCall& call, const char* function)
{
    return std::strcmp(call.function, function) == 0;
}

} // namespace api_fuzz
