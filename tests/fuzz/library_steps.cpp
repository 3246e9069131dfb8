// The steps of the library-wide functions, which take no device.
#include "session.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace api_fuzz {

void Session::interfaces_step(const Operation& row)
{
    std::vector<VLXSCAN_INTERFACE_STATUS> statuses;
    if (static_operation(no_argument_error, expected_of(row), [&] { statuses = Device::GetInterfaces(); })) {
        require(statuses.size() == 128, "not 128 interfaces");
        for (std::size_t index = 0; index < statuses.size(); ++index) {
            require(static_cast<std::int32_t>(statuses[index]) == m_reported.interfaces[index],
                    "an interface status is not the library's");
        }
    }
}

void Session::base_interface_step(const Operation& row)
{
    std::int32_t base = 0;
    const Outcome outcome = run([&] { base = Device::get_BaseInterface(); });
    require_outcome(outcome, Kind::none);
    const auto calls = step_calls();
    require(calls.size() == 1 && is(calls[0], row.calls.front()), "BaseInterface made other calls");
    require(base == calls[0].result, "BaseInterface is not what the library returned");
}

void Session::set_base_interface_step(const Operation& row)
{
    const std::int32_t value = number(-2, 130);
    ArgumentError error;
    if (value < 0 || value > 127) {
        error = std::pair{Kind::out_of_range, "value"};
    }
    static_operation(error, expected_of(row), [&] { Device::set_BaseInterface(value); });
}

void Session::logging_step(const Operation& row)
{
    const auto mask = m_data.ConsumeIntegral<std::int32_t>();
    const auto level = m_data.ConsumeIntegral<std::int32_t>();
    std::optional<std::string> name;
    if (m_data.ConsumeBool()) {
        name = m_data.ConsumeRandomLengthString(40);
    }
    ArgumentError error;
    if (name && name->find('\0') != std::string::npos) {
        error = std::pair{Kind::argument, "fileName"};
    }
    bool result = false;
    static_operation(error, expected_of(row), [&] {
        result = Device::SetLoggingFacilityLevel(static_cast<LogMask>(mask), static_cast<LogLevel>(level),
                                                 name ? std::optional<std::string_view>(*name) : std::nullopt);
    });
    const auto calls = step_calls();
    if (calls.empty()) {
        return;
    }
    require(result == (calls[0].result != 0), "the logging result is not the library's");
    require(calls[0].numbers[0] == static_cast<std::uint32_t>(mask) &&
                calls[0].numbers[1] == static_cast<std::uint32_t>(level),
            "mask or level reached the library changed");
    if (!name) {
        require(calls[0].text == nullptr, "an absent file name did not pass null");
    } else {
        require(calls[0].text != nullptr, "a file name passed as null");
        require(std::string_view(calls[0].text) == *name, "the file name reached the library changed");
    }
}

} // namespace api_fuzz
