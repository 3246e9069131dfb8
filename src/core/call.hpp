// The standard device call sequence, written once. Every device operation runs its steps in
// this order: (1) disposed check, (2) open check, (3) the operation's own argument checks,
// (4) reset of the last error code, (5) the library calls, handle first, (6) on a failed call,
// capture of the last-error value and a VolarinException, (7) the result from the output.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "platform/platform.hpp"
#include "scanner/binding.hpp"

#include <cstdint>
#include <utility>

namespace VolarinHelper::detail {

// Raises the VolarinException of a failed call whose object, if any, has already been told.
[[noreturn]] void throw_library_failure(std::uint32_t code);

// Turns a status into an exception, for the calls that have no object.
inline void require_success(std::int32_t status)
{
    if (status == 0) {
        throw_library_failure(platform::last_error());
    }
}

class Call {
public:
    // Steps 1 to 4: nothing of the object changes before every check has passed.
    template <typename Checks>
    Call(Device& device, Checks&& checks) : m_device(device)
    {
        check_open(device);
        std::forward<Checks>(checks)();
        begin();
    }

    explicit Call(Device& device) : Call(device, [] {}) {}

    // Step 1, the test of CheckDispose.
    static void check_dispose(const Device& device)
    {
        if (device.m_bDispose) [[unlikely]] {
            device.throw_disposed();
        }
    }

    // Steps 1 and 2 alone, for the members that reach no library call.
    static void check_open(Device& device)
    {
        check_dispose(device);
        if (device.m_hDevice == nullptr) {
            throw InvalidOperationException();
        }
    }

    // Steps 5 and 6 for one library call: the handle goes first; a zero status records the
    // last-error value and throws, so no later call of the operation is made.
    template <typename... Parameters, typename... Arguments>
    void operator()(std::int32_t (VLXAPI* ScannerFunctions::*function)(void*, Parameters...), Arguments&&... arguments)
    {
        if (!attempt(function, std::forward<Arguments>(arguments)...)) {
            throw_library_failure(static_cast<std::uint32_t>(m_device.m_LastErrorCode));
        }
    }

    // The same call, reporting a failure by its result after recording the code.
    template <typename... Parameters, typename... Arguments>
    [[nodiscard]] bool attempt(std::int32_t (VLXAPI* ScannerFunctions::*function)(void*, Parameters...),
                               Arguments&&... arguments)
    {
        const std::int32_t status = (m_functions->*function)(m_device.m_hDevice, std::forward<Arguments>(arguments)...);
        if (status != 0) {
            return true;
        }
        record_last_error(m_device);
        return false;
    }

    // Step 6's capture: the thread's last-error value, read before anything else can change it.
    static std::uint32_t record_last_error(Device& device) noexcept
    {
        const std::uint32_t code = platform::last_error();
        device.m_LastErrorCode = static_cast<std::int32_t>(code);
        return code;
    }

    // The open sequence: the object's checks, the reset, the open call, and the handle stored
    // even when it is null.
    template <typename Checks, typename OpenFunction>
    static void open(Device& device, Checks&& checks, OpenFunction&& open_device)
    {
        check_dispose(device);
        if (device.m_hDevice != nullptr) {
            throw InvalidOperationException();
        }
        std::forward<Checks>(checks)();
        device.m_LastErrorCode = 0;
        device.m_hDevice = std::forward<OpenFunction>(open_device)(scanner());
        if (device.m_hDevice == nullptr) {
            throw_library_failure(record_last_error(device));
        }
    }

private:
    void begin()
    {
        m_functions = &scanner();
        m_device.m_LastErrorCode = 0;
    }

    Device& m_device;
    const ScannerFunctions* m_functions = nullptr;
};

} // namespace VolarinHelper::detail
