// The scanner library's functions as numbers, so that scripted failures are looked up by index
// on every call and names are compared only when a test scripts one.
#pragma once

#include "vlxVolarin.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

namespace vlxsim {

enum class Function : std::size_t {
#define VLXSIM_ENUMERATE(returnType, name, parameters) name,
    VLXVOLARIN_FUNCTIONS(VLXSIM_ENUMERATE)
#undef VLXSIM_ENUMERATE
};

inline constexpr std::array function_names = {
#define VLXSIM_NAME(returnType, name, parameters) #name,
    VLXVOLARIN_FUNCTIONS(VLXSIM_NAME)
#undef VLXSIM_NAME
};

inline constexpr std::size_t function_count = function_names.size();

[[nodiscard]] inline const char* name_of(Function function)
{
    return function_names[static_cast<std::size_t>(function)];
}

[[nodiscard]] inline std::optional<Function> function_named(const char* name)
{
    if (name == nullptr) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < function_count; ++index) {
        if (std::strcmp(function_names[index], name) == 0) {
            return static_cast<Function>(index);
        }
    }
    return std::nullopt;
}

} // namespace vlxsim
