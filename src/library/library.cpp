// The scanner library's own functions, which need no Device: interfaces, base interface, logging.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Limits.hpp>

#include "core/call.hpp"
#include "platform/platform.hpp"
#include "scanner/binding.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>

namespace VolarinHelper {

namespace {

// Reads the list's integers as statuses, so that the result is filled straight from the list,
// neither zeroed first nor copied through a converted array. A plain loop costs 17 ns (a sized
// vector, then assigned) to 69 ns (push_back) more per call.
class StatusIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = VLXSCAN_INTERFACE_STATUS;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = VLXSCAN_INTERFACE_STATUS;

    StatusIterator() = default;
    explicit StatusIterator(const std::int32_t* status) : m_status(status) {}

    // Values outside the two named members come through as they are.
    VLXSCAN_INTERFACE_STATUS operator*() const { return static_cast<VLXSCAN_INTERFACE_STATUS>(*m_status); }

    StatusIterator& operator++()
    {
        ++m_status;
        return *this;
    }

    StatusIterator operator++(int)
    {
        const StatusIterator before = *this;
        ++m_status;
        return before;
    }

    bool operator==(const StatusIterator&) const = default;

private:
    const std::int32_t* m_status = nullptr;
};

// Multi-pass, so that the vector sizes itself once and copies the list in one go.
static_assert(std::forward_iterator<StatusIterator>);

static_assert(std::extent_v<decltype(__VLXSCAN_INTERFACES_LIST::InterfaceStatus)> == InterfaceCount);

} // namespace

std::vector<VLXSCAN_INTERFACE_STATUS> Device::GetInterfaces()
{
    __VLXSCAN_INTERFACES_LIST list{};
    detail::require_success(detail::scanner().vlxScanGetInterfaces(&list));
    return {StatusIterator(std::begin(list.InterfaceStatus)), StatusIterator(std::end(list.InterfaceStatus))};
}

std::int32_t Device::get_BaseInterface()
{
    return detail::scanner().vlxGetBaseInterfaceNumber();
}

void Device::set_BaseInterface(std::int32_t value)
{
    if (value < 0 || value > MaxInterfaceNumber) {
        throw ArgumentOutOfRangeException("value");
    }
    detail::require_success(detail::scanner().vlxSetBaseInterface(value));
}

bool Device::SetLoggingFacilityLevel(LogMask mask, LogLevel level, std::optional<std::string_view> fileName)
{
    // A NUL would end the name early, and the library would log to another file.
    if (fileName && fileName->find('\0') != std::string_view::npos) {
        throw ArgumentException("fileName");
    }
    // Freed on return: the library keeps its own copy of the name if it needs one.
    const std::unique_ptr<char[]> narrowName = fileName ? detail::platform::to_narrow(*fileName) : nullptr;
    return detail::scanner().vlxSetLoggingFacilityLevel(static_cast<std::uint32_t>(mask),
                                                        static_cast<std::uint32_t>(level), narrowName.get()) != 0;
}

} // namespace VolarinHelper
