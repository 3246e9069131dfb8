// Catching an exception of one exact type: a handler for a base class also catches its derived
// types, which would hide an ObjectDisposedException thrown where InvalidOperationException is due.
#pragma once

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace volarin_test {

// A demangled type name, for failure messages.
inline std::string type_name_of(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

// Runs `action` and returns the exception it threw if that is exactly an `Expected`; any other
// outcome is a test failure and gives std::nullopt.
template <typename Expected, typename Action>
std::optional<Expected> catch_exactly(Action&& action)
{
    try {
        action();
    } catch (const Expected& error) {
        if (typeid(error) == typeid(Expected)) {
            return error;
        }
        ADD_FAILURE() << "threw " << type_name_of(typeid(error)) << " (" << error.what() << "), expected exactly "
                      << type_name_of(typeid(Expected));
        return std::nullopt;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "threw " << type_name_of(typeid(error)) << " (" << error.what() << "), expected "
                      << type_name_of(typeid(Expected));
        return std::nullopt;
    }
    ADD_FAILURE() << "threw nothing, expected " << type_name_of(typeid(Expected));
    return std::nullopt;
}

} // namespace volarin_test
