// The scanner library's own functions, which need no Device: interfaces, base interface, logging.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "core/call.hpp"
#include "platform/platform.hpp"
#include "scanner/binding.hpp"

#include <array>
#include <bit>
#include <memory>

namespace VolarinHelper {

std::vector<VLXSCAN_INTERFACE_STATUS> Device::GetInterfaces()
{
    __VLXSCAN_INTERFACES_LIST list{};
    detail::require_success(detail::scanner().vlxScanGetInterfaces(&list));

    // Copied as they are: values outside the two named members come through too. Converted
    // whole, so that the array is filled once rather than zeroed first.
    const auto statuses =
        std::bit_cast<std::array<VLXSCAN_INTERFACE_STATUS, std::size(list.InterfaceStatus)>>(list.InterfaceStatus);
    return {statuses.begin(), statuses.end()};
}

std::int32_t Device::get_BaseInterface()
{
    return detail::scanner().vlxGetBaseInterfaceNumber();
}

void Device::set_BaseInterface(std::int32_t value)
{
    if (static_cast<std::uint32_t>(value) > 127U) {
        throw ArgumentOutOfRangeException("value");
    }
    detail::require_success(detail::scanner().vlxSetBaseInterface(value));
}

bool Device::SetLoggingFacilityLevel(LogMask mask, LogLevel level, std::optional<std::string_view> fileName)
{
    std::unique_ptr<char[]> narrowName = fileName ? detail::platform::to_narrow(*fileName) : nullptr;
    const std::int32_t result = detail::scanner().vlxSetLoggingFacilityLevel(
        static_cast<std::uint32_t>(mask), static_cast<std::uint32_t>(level), narrowName.get());
    // The library keeps its own copy of the name if it needs one.
    narrowName.reset();
    return result != 0;
}

} // namespace VolarinHelper
