// The green and red indicator diodes.
#include <VolarinHelper/Device.hpp>

#include "core/call.hpp"

namespace VolarinHelper {

using detail::Call;
using detail::ScannerFunctions;

namespace {

struct Diodes {
    std::int32_t green = 0;
    std::int32_t red = 0;
};

// One query fetches both values, and each getter drops the one it does not need. A failed query
// throws, so the zero defaults are never returned as a reading.
Diodes read_diodes(Call& call)
{
    Diodes diodes;
    call(&ScannerFunctions::vlxScanGetDiodesStatus, &diodes.green, &diodes.red);
    return diodes;
}

} // namespace

void Device::SetDiodesStatus(DiodesStatus green, DiodesStatus red)
{
    Call call(*this);
    // Both states travel in one call, so a caller changing one diode must also pass the other's.
    call(&ScannerFunctions::vlxScanSetDiodesStatus, static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red));
}

bool Device::get_GreenDiodesStatus()
{
    Call call(*this);
    return read_diodes(call).green != 0;
}

bool Device::get_RedDiodesStatus()
{
    Call call(*this);
    return read_diodes(call).red != 0;
}

} // namespace VolarinHelper
