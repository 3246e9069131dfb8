// The Device that Python holds: its calls run one at a time, whichever threads make them, so that
// dispose() on one thread while another is inside get_image() waits for that call and never hands
// the scanner library a handle it has closed.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include <mutex>
#include <utility>

namespace volarin_python {

class SerialDevice : public VolarinHelper::Device {
public:
    // Runs `call` with this device's lock held. Callers have released the GIL, so that a thread
    // waiting here holds nothing the running call may need (a progress callable takes the GIL).
    // A disposed device names the class Python shows, Device, as a Device of C++ would, not
    // this one that only adds the lock.
    template <typename Call>
    decltype(auto) serial(Call&& call)
    {
        const std::scoped_lock lock(m_calls);
        try {
            return std::forward<Call>(call)();
        } catch (const VolarinHelper::ObjectDisposedException&) {
            throw VolarinHelper::ObjectDisposedException("VolarinHelper.Device");
        }
    }

private:
    std::mutex m_calls;
};

// A member of Device as a function of a SerialDevice that runs it with the lock held.
template <typename Result, typename... Args>
auto serialised(Result (VolarinHelper::Device::*member)(Args...))
{
    return [member](SerialDevice& self, Args... args) -> Result {
        return self.serial([&]() -> Result { return (self.*member)(std::forward<Args>(args)...); });
    };
}

template <typename Result, typename... Args>
auto serialised(Result (VolarinHelper::Device::*member)(Args...) const)
{
    return [member](SerialDevice& self, Args... args) -> Result {
        return self.serial([&]() -> Result { return (self.*member)(std::forward<Args>(args)...); });
    };
}

} // namespace volarin_python
