// The device operations' steps, and which step runs each row of the operations table.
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

Expected Session::expected_of(const Operation& row)
{
    Expected expected{{row.calls.begin(), row.calls.end()}};
    expected.failure_reads_false = row.failure == Failure::reads_false;
    return expected;
}

void Session::table_step(Slot* slot, const Operation& row)
{
    const bool bad = row.bad_argument && m_data.ConsumeBool();
    ArgumentError error;
    if (bad) {
        error = std::pair{kind_of(row.bad_argument->raises), row.bad_argument->name};
    }
    Device unused; // what a static member's run is handed; it makes no library call
    Device& device = slot != nullptr ? *slot->device : unused;
    const auto action = [&] {
        if (bad) {
            row.bad_argument->run(device);
        } else {
            static_cast<void>(row.valid(device));
        }
    };
    if (slot != nullptr) {
        device_operation(*slot, error, expected_of(row), action);
    } else {
        static_operation(error, expected_of(row), action);
    }
}

Kind Session::kind_of(volarin_test::ArgumentError error)
{
    switch (error) {
    case volarin_test::ArgumentError::null:
        return Kind::argument_null;
    case volarin_test::ArgumentError::invalid:
        return Kind::argument;
    case volarin_test::ArgumentError::out_of_range:
        return Kind::out_of_range;
    }
    return Kind::other;
}

ArgumentError Session::area_error(const std::optional<std::vector<std::uint8_t>>& array, const char* name)
{
    if (!array) {
        return std::pair{Kind::argument_null, name};
    }
    if (array->size() != 7) {
        return std::pair{Kind::argument, name};
    }
    return std::nullopt;
}

std::pair<ArgumentError, Expected> Session::memory_plan(const Operation& row, std::int32_t offset, std::int32_t count,
                                                        bool transfers_nothing)
{
    if (offset < 0) {
        return {std::pair{Kind::argument, "offset"}, {}};
    }
    if (count < 0) {
        return {std::pair{Kind::argument, "count"}, {}};
    }
    Expected expected{{row.calls.front()}};
    if (static_cast<std::int64_t>(offset) + count > m_reported.memory_size) {
        expected.after_calls = Kind::out_of_range;
    } else if (!transfers_nothing) {
        expected.calls.push_back(row.calls.back());
    }
    return {std::nullopt, expected};
}

Session::DeviceStep Session::device_step_of(std::string_view name)
{
    static const std::map<std::string_view, DeviceStep> steps{
        {"Open", [](Session& s, Slot& slot, const Operation& row) { s.open_step(slot, row, false); }},
        {"OpenOnInterface", [](Session& s, Slot& slot, const Operation& row) { s.open_step(slot, row, true); }},
        {"Close", [](Session& s, Slot& slot, const Operation&) { s.close_step(slot); }},
        {"LastErrorCode", [](Session& s, Slot& slot, const Operation&) { s.last_error_step(slot); }},
        {"GetImage", [](Session& s, Slot& slot, const Operation& row) { s.image_step(slot, row); }},
        {"GetDarkImage",
         [](Session& s, Slot& slot, const Operation& row) {
             s.capture_step(slot, row, no_argument_error, [&] { return slot.device->GetDarkImage(); });
         }},
        {"GetFrame",
         [](Session& s, Slot& slot, const Operation& row) {
             s.capture_step(slot, row, no_argument_error, [&] { return slot.device->GetFrame(); });
         }},
        {"IsFingerPresent", [](Session& s, Slot& slot, const Operation& row) { s.finger_step(slot, row); }},
        {"SetDetectFakeFinger",
         [](Session& s, Slot& slot, const Operation& row) {
             s.option_write_step(slot, row, 0, &Device::set_DetectFakeFinger);
         }},
        {"SetFastFingerDetectMethod",
         [](Session& s, Slot& slot, const Operation& row) {
             s.option_write_step(slot, row, 1, &Device::set_FastFingerDetectMethod);
         }},
        {"SetReceiveLongImage",
         [](Session& s, Slot& slot, const Operation& row) {
             s.option_write_step(slot, row, 2, &Device::set_ReceiveLongImage);
         }},
        {"VersionInformation", [](Session& s, Slot& slot, const Operation& row) { s.version_step(slot, row); }},
        {"Information", [](Session& s, Slot& slot, const Operation& row) { s.information_step(slot, row); }},
        {"ImageSize", [](Session& s, Slot& slot, const Operation& row) { s.image_size_step(slot, row); }},
        {"SerialNumber", [](Session& s, Slot& slot, const Operation& row) { s.serial_number_step(slot, row); }},
        {"SetDiodesStatus", [](Session& s, Slot& slot, const Operation& row) { s.diodes_step(slot, row); }},
        {"MemorySize", [](Session& s, Slot& slot, const Operation& row) { s.memory_size_step(slot, row); }},
        {"SaveBytes", [](Session& s, Slot& slot, const Operation& row) { s.save_bytes_step(slot, row); }},
        {"RestoreBytes",
         [](Session& s, Slot& slot, const Operation& row) {
             s.restore_area_step(slot, row, no_argument_error, [&] { return slot.device->RestoreBytes(); });
         }},
        {"SetAuthorizationCode",
         [](Session& s, Slot& slot, const Operation& row) { s.authorization_code_step(slot, row); }},
        {"SaveSecretBytes", [](Session& s, Slot& slot, const Operation& row) { s.save_secret_step(slot, row); }},
        {"RestoreSecretBytes",
         [](Session& s, Slot& slot, const Operation& row) {
             const auto code = s.bytes(16);
             s.restore_area_step(slot, row, area_error(code, "code"),
                                 [&] { return slot.device->RestoreSecretBytes(view(code)); });
         }},
        {"SaveMemory", [](Session& s, Slot& slot, const Operation& row) { s.memory_step(slot, row, true); }},
        {"RestoreMemory", [](Session& s, Slot& slot, const Operation& row) { s.memory_step(slot, row, false); }},
    };
    const auto found = steps.find(name);
    return found != steps.end() ? found->second : nullptr;
}

Session::StaticStep Session::static_step_of(std::string_view name)
{
    static const std::map<std::string_view, StaticStep> steps{
        {"GetInterfaces", [](Session& s, const Operation& row) { s.interfaces_step(row); }},
        {"GetBaseInterface", [](Session&, const Operation& row) { base_interface_step(row); }},
        {"SetBaseInterface", [](Session& s, const Operation& row) { s.set_base_interface_step(row); }},
        {"SetLoggingFacilityLevel", [](Session& s, const Operation& row) { s.logging_step(row); }},
    };
    const auto found = steps.find(name);
    return found != steps.end() ? found->second : nullptr;
}

void Session::require_a_step_for_every_row()
{
    for (const Operation& row : volarin_test::operations()) {
        const bool own_step =
            row.target == Target::no_device ? static_step_of(row.name) != nullptr : device_step_of(row.name) != nullptr;
        const bool modelled = row.target != Target::closed_device &&
                              (row.failure == Failure::raises || row.failure == Failure::reads_false);
        if (!own_step && !modelled) {
            violation("an operation that needs a step of its own", row.name);
        }
    }
}

void Session::device_step(Slot& slot)
{
    if (!slot.device) {
        current_step = "create";
        create(slot, m_data.ConsumeBool());
        return;
    }
    // The rows on a device, then Dispose and the destruction, which no row has.
    const std::size_t choice = m_data.ConsumeIntegralInRange<std::size_t>(0, m_device_rows.size() + 1);
    if (choice == m_device_rows.size()) {
        dispose_step(slot);
        return;
    }
    if (choice > m_device_rows.size()) {
        current_step = "destroy";
        destroy(slot);
        return;
    }
    const Operation& row = *m_device_rows[choice];
    current_step = row.name;
    if (const DeviceStep step = device_step_of(row.name)) {
        step(*this, slot, row);
    } else {
        table_step(&slot, row);
    }
}

void Session::static_step()
{
    const Operation& row = *m_static_rows[m_data.ConsumeIntegralInRange<std::size_t>(0, m_static_rows.size() - 1)];
    current_step = row.name;
    if (const StaticStep step = static_step_of(row.name)) {
        step(*this, row);
    } else {
        table_step(nullptr, row);
    }
}

void Session::dispose_step(Slot& slot)
{
    current_step = "Dispose";
    const Outcome outcome = run([&] { slot.device->Dispose(); });
    require_outcome(outcome, Kind::none);
    expect_release(slot, step_calls());
    slot.state = State::disposed;
    ++slot.explicit_disposals;
    if (slot.derived != nullptr) {
        require(slot.derived->explicit_disposals() == slot.explicit_disposals,
                "Dispose() did not run the override once");
    }
}

void Session::close_step(Slot& slot)
{
    const Outcome outcome = run([&] { slot.device->Close(); });
    const auto calls = step_calls();
    if (!refused_by_state(slot, outcome, calls)) {
        require_outcome(outcome, Kind::none);
        expect_release(slot, calls);
        slot.state = State::closed;
    }
}

void Session::last_error_step(Slot& slot)
{
    std::int32_t code = 0;
    const Outcome outcome = run([&] { code = slot.device->get_LastErrorCode(); });
    if (!refused_by_state(slot, outcome, step_calls())) {
        require_outcome(outcome, Kind::none);
        require(code == slot.last_error, "LastErrorCode is not the last operation's code");
    }
}

void Session::image_step(Slot& slot, const Operation& row)
{
    const std::int32_t dose = number(-1, 9);
    ArgumentError dose_error;
    if (dose < 1 || dose > 7) {
        dose_error = std::pair{Kind::out_of_range, "dose"};
    }
    capture_step(slot, row, dose_error, [&] { return slot.device->GetImage(dose); });
}

void Session::finger_step(Slot& slot, const Operation& row)
{
    bool present = false;
    device_operation(slot, no_argument_error, expected_of(row), [&] { present = slot.device->get_IsFingerPresent(); });
    const auto calls = step_calls();
    if (!calls.empty()) {
        require(present == (calls.back().result != 0), "IsFingerPresent is not the library's answer");
    }
}

void Session::option_write_step(Slot& slot, const Operation& row, int option, void (Device::*set)(bool))
{
    const bool value = m_data.ConsumeBool();
    device_operation(slot, no_argument_error, expected_of(row), [&] { (slot.device.get()->*set)(value); });
    const auto calls = step_calls();
    if (!calls.empty()) {
        // The mask is the option's own bit; the flags are that bit or nothing.
        const std::int64_t bit = std::int64_t{1} << option;
        require(calls[0].numbers[0] == bit && calls[0].numbers[1] == (value ? bit : 0),
                "the option was written with the wrong mask or flags");
    }
}

void Session::version_step(Slot& slot, const Operation& row)
{
    VersionInfo info{};
    if (device_operation(slot, no_argument_error, expected_of(row),
                         [&] { info = slot.device->get_VersionInformation(); })) {
        const std::array<Version, 3> versions{info.APIVersion, info.HardwareVersion, info.FirmwareVersion};
        for (std::size_t index = 0; index < versions.size(); ++index) {
            const Version& version = versions[index];
            const std::array<std::int16_t, 4> words{version.wMajorVersionHi, version.wMajorVersionLo,
                                                    version.wMinorVersionHi, version.wMinorVersionLo};
            for (std::size_t word = 0; word < words.size(); ++word) {
                require(static_cast<std::uint16_t>(words[word]) == m_reported.version[index * 4 + word],
                        "a version word is not the scanner's");
            }
            static_cast<void>(version.ToString());
        }
    }
}

void Session::information_step(Slot& slot, const Operation& row)
{
    DeviceInfo info{};
    if (device_operation(slot, no_argument_error, expected_of(row), [&] { info = slot.device->get_Information(); })) {
        const auto& record = m_reported.device_info;
        require(info.DeviceCompatibility == record[4], "wrong device compatibility");
        require(info.imageSize.Height == (record[5] | (record[6] << 8)), "wrong height");
        require(info.imageSize.Width == (record[7] | (record[8] << 8)), "wrong width");
    }
}

void Session::image_size_step(Slot& slot, const Operation& row)
{
    Size size{};
    if (device_operation(slot, no_argument_error, expected_of(row), [&] { size = slot.device->get_ImageSize(); })) {
        require(size == Size{m_reported.width, m_reported.height}, "ImageSize is not the scanner's");
    }
}

void Session::serial_number_step(Slot& slot, const Operation& row)
{
    ByteArray serial;
    if (device_operation(slot, no_argument_error, expected_of(row),
                         [&] { serial = slot.device->get_SerialNumber(); })) {
        require(serial.size() == 8, "the serial number is not 8 bytes");
    }
}

void Session::diodes_step(Slot& slot, const Operation& row)
{
    const auto green = m_data.ConsumeIntegral<std::uint8_t>();
    const auto red = m_data.ConsumeIntegral<std::uint8_t>();
    device_operation(slot, no_argument_error, expected_of(row), [&] {
        slot.device->SetDiodesStatus(static_cast<DiodesStatus>(green), static_cast<DiodesStatus>(red));
    });
    const auto calls = step_calls();
    if (!calls.empty()) {
        require(calls[0].numbers[0] == green && calls[0].numbers[1] == red, "the diodes were passed changed");
    }
}

void Session::memory_size_step(Slot& slot, const Operation& row)
{
    std::int32_t size = 0;
    if (device_operation(slot, no_argument_error, expected_of(row), [&] { size = slot.device->get_MemorySize(); })) {
        require(size == m_reported.memory_size, "MemorySize is not what the scanner reported");
    }
}

void Session::save_bytes_step(Slot& slot, const Operation& row)
{
    const auto buffer = bytes(16);
    device_operation(slot, area_error(buffer, "buffer"), expected_of(row),
                     [&] { slot.device->SaveBytes(view(buffer)); });
}

void Session::authorization_code_step(Slot& slot, const Operation& row)
{
    const auto code = bytes(16);
    device_operation(slot, area_error(code, "buffer"), expected_of(row),
                     [&] { slot.device->SetAuthorizationCode(view(code)); });
}

void Session::save_secret_step(Slot& slot, const Operation& row)
{
    const auto code = bytes(16);
    const auto buffer = bytes(16);
    auto error = area_error(code, "code");
    if (!error) {
        error = area_error(buffer, "buffer");
    }
    device_operation(slot, error, expected_of(row), [&] { slot.device->SaveSecretBytes(view(code), view(buffer)); });
}

void Session::memory_step(Slot& slot, const Operation& row, bool save)
{
    Device& device = *slot.device;
    // Often right at the end of the memory, where an off-by-one shows.
    const std::int32_t offset = m_data.ConsumeBool() ? near(m_reported.memory_size) : number(-1, 300);
    const std::int32_t count =
        m_data.ConsumeBool() ? near(static_cast<std::int64_t>(m_reported.memory_size) - offset) : number(-1, 300);
    if (save) {
        std::optional<std::vector<std::uint8_t>> data;
        if (m_data.ConsumeBool() && count >= 0 && count <= 8192) {
            data.emplace(static_cast<std::size_t>(std::max(near(count), 0)));
        } else {
            data = bytes(320);
        }
        ArgumentError error;
        Expected expected;
        if (!data) {
            error = std::pair{Kind::argument_null, "data"};
        } else if (static_cast<std::int64_t>(data->size()) < count) {
            error = std::pair{Kind::out_of_range, "count"};
        } else {
            std::tie(error, expected) = memory_plan(row, offset, count, data->empty());
        }
        device_operation(slot, error, expected, [&] { device.SaveMemory(view(data), offset, count); });
        return;
    }
    const auto [error, expected] = memory_plan(row, offset, count, count == 0);
    ByteArray restored;
    if (device_operation(slot, error, expected, [&] { restored = device.RestoreMemory(offset, count); })) {
        require(restored.size() == static_cast<std::size_t>(count), "restored the wrong number of bytes");
    }
}

void Session::open_step(Slot& slot, const Operation& row, bool on_interface)
{
    Device& device = *slot.device;
    const std::int32_t interface_number = on_interface ? number(-2, 130) : 0;
    const Outcome outcome = run([&] {
        if (on_interface) {
            device.Open(interface_number);
        } else {
            device.Open();
        }
    });
    const auto calls = step_calls();
    if (slot.state == State::disposed) {
        refused_by_state(slot, outcome, calls);
        return;
    }
    if (slot.state == State::open) {
        // The state check comes before the range check; the open handle stays.
        require_outcome(outcome, Kind::invalid_operation);
        require(calls.empty(), "a library call on an object already open");
        return;
    }
    if (on_interface && (interface_number < 0 || interface_number > 127)) {
        require_outcome(outcome, Kind::out_of_range, "interfaceNumber");
        require(calls.empty(), "a library call despite a failed argument check");
        return;
    }
    require(calls.size() == 1 && is(calls[0], row.calls.front()), "Open made other calls than its open call");
    if (calls[0].result == 0) {
        require_outcome(outcome, Kind::volarin);
        slot.last_error = static_cast<std::int32_t>(calls[0].lastError);
        require(outcome.code == slot.last_error, "the exception's code is not the call's last-error value");
        return;
    }
    require_outcome(outcome, Kind::none);
    slot.state = State::open;
    slot.handle = calls[0].openedHandle;
    slot.last_error = 0;
    require(slot.handle != nullptr, "the simulator reported an open without a handle");
    if (slot.derived != nullptr) {
        require(slot.derived->handle() == slot.handle, "the object keeps another handle than it opened");
    }
}

} // namespace api_fuzz
