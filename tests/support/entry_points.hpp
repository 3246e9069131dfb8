// The members through which the scanner library is first loaded, for the tests of a library
// that cannot be loaded. Header-only, so that a test which must not link the simulator can use it.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Enums.hpp>

#include <functional>
#include <vector>

namespace volarin_test {

struct EntryPoint {
    const char* name;
    std::function<void()> call;
};

inline std::vector<EntryPoint> loading_entry_points()
{
    using VolarinHelper::Device;
    using VolarinHelper::LogLevel;
    using VolarinHelper::LogMask;
    return {
        {"Open", [] { Device().Open(); }},
        {"Open(interfaceNumber)", [] { Device().Open(0); }},
        {"GetInterfaces", [] { static_cast<void>(Device::GetInterfaces()); }},
        {"get_BaseInterface", [] { static_cast<void>(Device::get_BaseInterface()); }},
        {"set_BaseInterface", [] { Device::set_BaseInterface(0); }},
        {"SetLoggingFacilityLevel",
         [] { static_cast<void>(Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::full, "scan.log")); }},
    };
}

} // namespace volarin_test
