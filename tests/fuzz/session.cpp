// A run's set-up and end, its arguments, the objects' life and the checks after a library call.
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

Session::Session(FuzzedDataProvider& data) : m_data(data)
{
    vlxsimReset();
    vlxsimSetImageSize(m_reported.width, m_reported.height, m_reported.byte_count);
    vlxsimSetMemorySize(m_reported.memory_size);
    m_reported.interfaces.fill(1);
    m_reported.interfaces[0] = 0;
    m_reported.interfaces[1] = 0;
    m_reported.interfaces[2] = 0;
    vlxsimSetInterfaces(m_reported.interfaces.data());
    m_reported.version = {3, 1, 0, 12, 2, 0, 0, 1, 1, 4, 0, 7};
    vlxsimSetVersion(m_reported.version.data());
    m_reported.device_info = {9, 0, 0, 0, 1, 8, 0, 16, 0};
    vlxsimSetDeviceInfo(m_reported.device_info.data());

    require_a_step_for_every_row();
    for (const Operation& row : volarin_test::operations()) {
        (row.target == Target::no_device ? m_static_rows : m_device_rows).push_back(&row);
    }

    const int count = m_data.ConsumeIntegralInRange(1, 3);
    const int derived = m_data.ConsumeIntegralInRange(0, count - 1);
    for (int index = 0; index < count; ++index) {
        m_slots.emplace_back();
        create(m_slots.back(), index == derived);
    }
}

void Session::run_steps()
{
    constexpr int max_steps = 96;
    for (int step = 0; step < max_steps && m_data.remaining_bytes() > 0; ++step) {
        current_slot = -1;
        vlxsimClearCalls();
        const int choice = m_data.ConsumeIntegralInRange(0, 25);
        if (choice < 16) {
            device_step(pick_slot());
        } else if (choice < 20) {
            static_step();
        } else {
            simulator_step(choice - 20);
        }
    }
}

void Session::finish()
{
    current_step = "end";
    for (std::size_t index = 0; index < m_slots.size(); ++index) {
        current_slot = static_cast<int>(index);
        destroy(m_slots[index]);
    }
    current_slot = -1;
    require(vlxsimOpenHandleCount() == 0, "a handle was left open");
    require(vlxsimInvalidCloseCount() == 0, "a handle was closed twice or never opened");
    vlxsimReset();
}

std::int32_t Session::number(std::int32_t low, std::int32_t high)
{
    // Mostly near the boundaries, sometimes anything at all.
    return m_data.ConsumeBool() ? m_data.ConsumeIntegralInRange(low, high) : m_data.ConsumeIntegral<std::int32_t>();
}

std::int32_t Session::near(std::int64_t value)
{
    const std::int64_t shifted = value + m_data.ConsumeIntegralInRange(-1, 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(shifted, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::vector<std::uint8_t>> Session::bytes(std::size_t most)
{
    if (m_data.ConsumeIntegralInRange(0, 7) == 0) {
        return std::nullopt;
    }
    // Mostly the right length for a 7-byte area.
    const std::size_t length = m_data.ConsumeBool() ? 7 : m_data.ConsumeIntegralInRange<std::size_t>(0, most);
    std::vector<std::uint8_t> result = m_data.ConsumeBytes<std::uint8_t>(length);
    result.resize(length);
    return result;
}

std::optional<std::span<const std::uint8_t>> Session::view(const std::optional<std::vector<std::uint8_t>>& array)
{
    if (!array) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(*array);
}

Slot& Session::pick_slot()
{
    const std::size_t index = m_data.ConsumeIntegralInRange<std::size_t>(0, m_slots.size() - 1);
    current_slot = static_cast<int>(index);
    return m_slots[index];
}

void Session::create(Slot& slot, bool derived)
{
    if (derived) {
        auto device = std::make_unique<ScannerDevice>();
        slot.derived = device.get();
        slot.device = std::move(device);
    } else {
        slot.derived = nullptr;
        slot.device = std::make_unique<Device>();
    }
    slot.state = State::closed;
    slot.handle = nullptr;
    slot.last_error = 0;
    slot.explicit_disposals = 0;
}

void Session::destroy(Slot& slot)
{
    if (!slot.device) {
        return;
    }
    vlxsimClearCalls();
    slot.device.reset();
    expect_release(slot, step_calls());
    slot.derived = nullptr;
}

void Session::expect_release(Slot& slot, const std::vector<vlxsimCall>& calls)
{
    if (slot.state == State::open) {
        require(calls.size() == 1 && is(calls[0], "vlxScanCloseDevice"), "the release made no single close");
        require(calls[0].handle == slot.handle, "the release closed another handle");
    } else {
        require(calls.empty(), "a library call without an open handle");
    }
    slot.handle = nullptr;
}

bool Session::refused_by_state(Slot& slot, const Outcome& outcome, const std::vector<vlxsimCall>& calls)
{
    if (slot.state == State::disposed) {
        require_outcome(outcome, Kind::disposed);
        const char* name = slot.derived != nullptr ? "api_fuzz.ScannerDevice" : "VolarinHelper.Device";
        if (outcome.object != name) {
            violation("wrong object name", outcome.object);
        }
    } else if (slot.state == State::closed) {
        require_outcome(outcome, Kind::invalid_operation);
    } else {
        return false;
    }
    require(calls.empty(), "a library call on an object that is not open");
    return true;
}

bool Session::library_outcome(Slot* slot, const Expected& expected, const Outcome& outcome,
                              const std::vector<vlxsimCall>& calls)
{
    const void* handle = slot != nullptr ? slot->handle : nullptr;
    require(calls.size() <= expected.calls.size(), "more library calls than the operation makes");
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (!is(calls[index], expected.calls[index])) {
            violation("unexpected library call",
                      std::string(calls[index].function) + " where " + expected.calls[index] + " was due");
        }
        require(calls[index].handle == handle, "a call with another object's handle");
        require(index + 1 == calls.size() || calls[index].result != 0, "a call after a failed one");
    }
    if (!calls.empty() && calls.back().result == 0) {
        const auto code = static_cast<std::int32_t>(calls.back().lastError);
        if (slot != nullptr) {
            slot->last_error = code;
        }
        if (expected.failure_reads_false) {
            require_outcome(outcome, Kind::none);
        } else {
            require_outcome(outcome, Kind::volarin);
            require(outcome.code == code, "the exception's code is not the call's last-error value");
        }
        return false;
    }
    require(calls.size() == expected.calls.size(), "the operation stopped before its last call");
    if (slot != nullptr) {
        slot->last_error = 0;
    }
    require_outcome(outcome, expected.after_calls, expected.after_param);
    return expected.after_calls == Kind::none;
}

} // namespace api_fuzz
