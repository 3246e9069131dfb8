// The Device life cycle: open, close, the last error code and both clean-up paths.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Limits.hpp>

#include "core/call.hpp"
#include "platform/platform.hpp"

#include <typeinfo>

namespace VolarinHelper {

using detail::Call;

Device::Device() = default;

Device::~Device()
{
    // The derived part is gone by now, so the reclaim path runs as the base class has it.
    if (!m_reclaim_suppressed) {
        Device::Dispose(false);
    }
}

void Device::Open()
{
    Call::open(
        *this, [] {}, [](const detail::ScannerFunctions& scanner) { return scanner.vlxScanOpenDevice(); });
}

void Device::Open(std::int32_t interfaceNumber)
{
    Call::open(
        *this,
        [interfaceNumber] {
            if (interfaceNumber < 0 || interfaceNumber > MaxInterfaceNumber) {
                throw ArgumentOutOfRangeException("interfaceNumber");
            }
        },
        [interfaceNumber](const detail::ScannerFunctions& scanner) {
            return scanner.vlxScanOpenDeviceOnInterface(interfaceNumber);
        });
}

// A closed object can be opened again, since release leaves m_bDispose alone. A second Close in a
// row throws InvalidOperationException.
void Device::Close()
{
    Call::check_open(*this);
    release();
}

std::int32_t Device::get_LastErrorCode()
{
    // Uses the bare check and not a Call object, whose constructor would reset the code to 0
    // before it could be read.
    Call::check_open(*this);
    return m_LastErrorCode;
}

void Device::Dispose()
{
    Dispose(true);
    m_reclaim_suppressed = true;
}

// With true, the handle is released and the object marked disposed, so repeats do nothing. With
// false, only the handle is released.
void Device::Dispose(bool disposing)
{
    if (!disposing) {
        release();
        return;
    }
    if (!m_bDispose) {
        // Must come before m_bDispose is set: release skips a disposed object, and the handle
        // would stay open.
        release();
        m_bDispose = true;
        m_reclaim_suppressed = true;
    }
}

void Device::CheckDispose()
{
    Call::check_dispose(*this);
}

void Device::throw_disposed() const
{
    throw ObjectDisposedException(detail::platform::type_name(typeid(*this)));
}

void Device::release()
{
    if (!m_bDispose && m_hDevice != nullptr) {
        detail::scanner().vlxScanCloseDevice(m_hDevice);
        // Cleared so that a later release does not close the same handle twice.
        m_hDevice = nullptr;
    }
}

} // namespace VolarinHelper
