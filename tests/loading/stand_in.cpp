// A stand-in for a maker's scanner library: every function of the list, none of the
// simulator's control functions. Each call succeeds and writes nothing; the base interface is
// 42, so that a test can tell this library answered. A build may define one function's name as
// a macro for another, so that the name the binding asks for is not exported.
#include "vlxVolarin.h"

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace {

constexpr std::int32_t stand_in_base_interface = 42;

int open_handle = 0;

template <typename Result>
Result answer(std::string_view function)
{
    if constexpr (std::is_pointer_v<Result>) {
        return &open_handle;
    } else if constexpr (std::is_void_v<Result>) {
        return;
    } else {
        return function == "vlxGetBaseInterfaceNumber" ? stand_in_base_interface : 1;
    }
}

} // namespace

#define VLXVOLARIN_STAND_IN(returnType, name, parameters)                                                              \
    extern "C" VLXVOLARIN_EXPORT returnType VLXAPI name parameters                                                     \
    {                                                                                                                  \
        return answer<returnType>(#name);                                                                              \
    }
VLXVOLARIN_FUNCTIONS(VLXVOLARIN_STAND_IN)
#undef VLXVOLARIN_STAND_IN
