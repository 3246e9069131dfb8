// The simulator's moves between steps: other sizes and answers, and scripted failures.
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

void Session::simulator_step(int choice)
{
    current_step = "simulator";
    switch (choice) {
    case 0: {
        const char* function =
            failable_functions[m_data.ConsumeIntegralInRange<std::size_t>(0, failable_functions.size() - 1)];
        const auto code = m_data.ConsumeIntegral<std::uint32_t>();
        const std::int32_t times = m_data.ConsumeIntegralInRange(-1, 3);
        if (m_data.ConsumeBool()) {
            vlxsimFail(function, code, times);
        } else {
            const Slot& slot = pick_slot();
            vlxsimFailForHandle(slot.handle, function, code, times);
        }
        break;
    }
    case 1:
        switch (m_data.ConsumeIntegralInRange(0, 5)) {
        case 0:
            // Any width and height, as the simulator draws only the bytes asked for; mostly
            // small ones, which make pictures that fit the byte count, negative and zero included.
            m_reported.width =
                m_data.ConsumeBool() ? m_data.ConsumeIntegralInRange(-8, 512) : m_data.ConsumeIntegral<std::int32_t>();
            m_reported.height =
                m_data.ConsumeBool() ? m_data.ConsumeIntegralInRange(-8, 512) : m_data.ConsumeIntegral<std::int32_t>();
            m_reported.byte_count = m_data.ConsumeIntegralInRange(-64, 4096);
            vlxsimSetImageSize(m_reported.width, m_reported.height, m_reported.byte_count);
            break;
        case 1:
            m_reported.capture_limit = m_data.ConsumeIntegralInRange(-1, 4096);
            vlxsimSetCaptureLimit(m_reported.capture_limit);
            break;
        case 2:
            m_reported.memory_size = m_data.ConsumeIntegralInRange(-16, 8192);
            vlxsimSetMemorySize(m_reported.memory_size);
            break;
        case 3:
            vlxsimSetOptions(m_data.ConsumeIntegral<std::uint32_t>());
            break;
        case 4:
            for (std::uint16_t& word : m_reported.version) {
                word = m_data.ConsumeIntegral<std::uint16_t>();
            }
            vlxsimSetVersion(m_reported.version.data());
            break;
        default:
            for (std::uint8_t& byte : m_reported.device_info) {
                byte = m_data.ConsumeIntegral<std::uint8_t>();
            }
            vlxsimSetDeviceInfo(m_reported.device_info.data());
            break;
        }
        break;
    case 2: {
        // The first eight interfaces from a bit mask, and one entry anywhere with any value.
        const auto connected = m_data.ConsumeIntegral<std::uint8_t>();
        m_reported.interfaces.fill(1);
        for (std::size_t index = 0; index < 8; ++index) {
            m_reported.interfaces[index] = ((connected >> index) & 1U) != 0 ? 0 : 1;
        }
        m_reported.interfaces[m_data.ConsumeIntegralInRange<std::size_t>(0, 127)] =
            m_data.ConsumeIntegral<std::int32_t>();
        vlxsimSetInterfaces(m_reported.interfaces.data());
        break;
    }
    default:
        switch (m_data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            vlxsimSetBaseInterface(number(-2, 130));
            break;
        case 1:
            vlxsimSetFingerPresent(m_data.ConsumeBool() ? 1 : 0);
            break;
        case 2:
            vlxsimSetFakeFinger(m_data.ConsumeBool() ? 1 : 0);
            break;
        default:
            vlxsimClearFailures();
            break;
        }
        break;
    }
}

} // namespace api_fuzz
