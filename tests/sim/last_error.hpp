// The thread's last-error value as the simulator leaves it.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#endif

#include <cstdint>

namespace vlxsim_test {

inline std::uint32_t last_error()
{
#if defined(_WIN32)
    return GetLastError();
#else
    return static_cast<std::uint32_t>(errno);
#endif
}

inline void set_last_error(std::uint32_t code)
{
#if defined(_WIN32)
    SetLastError(code);
#else
    errno = static_cast<int>(code);
#endif
}

} // namespace vlxsim_test
