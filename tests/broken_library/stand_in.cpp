// A scanner library with every function of the list but one. The build renames the missing
// function's definition, so the name the binding asks for is not exported. The bodies never
// run: the binding refuses a library that lacks any function before it calls one.
#include "vlxVolarin.h"

#define VLXVOLARIN_STAND_IN(returnType, name, parameters)                                                              \
    extern "C" VLXVOLARIN_EXPORT returnType VLXAPI name parameters                                                     \
    {                                                                                                                  \
        return static_cast<returnType>(0);                                                                             \
    }
VLXVOLARIN_FUNCTIONS(VLXVOLARIN_STAND_IN)
#undef VLXVOLARIN_STAND_IN
