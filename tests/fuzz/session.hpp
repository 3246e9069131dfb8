// One fuzz input's run: its objects, its steps and the simulator's moves. The steps are defined by
// kind: session.cpp (arguments, object life, the checks after a call), device_steps.cpp (the device
// operations and the table of steps), library_steps.cpp (the library-wide functions) and
// simulator_steps.cpp (the simulator's answers and failures).
#pragma once

#include "model.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace api_fuzz {

class Session {
public:
    explicit Session(FuzzedDataProvider& data);

    void run_steps();

    // Every object goes; every handle the model holds open must be closed once by that.
    void finish();

private:
    // --- Arguments ---

    std::int32_t number(std::int32_t low, std::int32_t high);

    // A value one off either side of `value`, or `value` itself, within 32 bits.
    std::int32_t near(std::int64_t value);

    std::optional<std::vector<std::uint8_t>> bytes(std::size_t most);

    static std::optional<std::span<const std::uint8_t>> view(const std::optional<std::vector<std::uint8_t>>& array);

    Slot& pick_slot();

    // --- Object life ---

    void create(Slot& slot, bool derived);

    void destroy(Slot& slot);

    // The release step: one close of the slot's handle when it was open, else no call at all.
    void expect_release(Slot& slot, const std::vector<vlxsimCall>& calls);

    // Disposed and Closed objects are refused before any library call.
    bool refused_by_state(Slot& slot, const Outcome& outcome, const std::vector<vlxsimCall>& calls);

    // Checks an operation that got past its checks against its library calls and keeps the
    // model's last error code. True when every call succeeded and the operation returned.
    bool library_outcome(Slot* slot, const Expected& expected, const Outcome& outcome,
                         const std::vector<vlxsimCall>& calls);

    // --- Device operations ---

    // The standard sequence for one operation on an open, checked object.
    template <typename Action>
    bool device_operation(Slot& slot, ArgumentError argument_error, const Expected& expected, Action&& action)
    {
        const Outcome outcome = run(action);
        const auto calls = step_calls();
        if (refused_by_state(slot, outcome, calls)) {
            return false;
        }
        if (argument_error) {
            require_outcome(outcome, argument_error->first, argument_error->second);
            require(calls.empty(), "a library call despite a failed argument check");
            return false;
        }
        return library_outcome(&slot, expected, outcome, calls);
    }

    // The same for a static member, which has no object to check.
    template <typename Action>
    bool static_operation(ArgumentError argument_error, const Expected& expected, Action&& action)
    {
        const Outcome outcome = run(action);
        const auto calls = step_calls();
        if (argument_error) {
            require_outcome(outcome, argument_error->first, argument_error->second);
            require(calls.empty(), "a library call despite a failed argument check");
            return false;
        }
        return library_outcome(nullptr, expected, outcome, calls);
    }

    static Expected expected_of(const Operation& row);

    // A row with no step of its own below: its valid run, or its run with a bad argument.
    void table_step(Slot* slot, const Operation& row);

    static Kind kind_of(volarin_test::ArgumentError error);

    // The captures: size query, then a capture into an array of the reported size.
    template <typename Capture>
    void capture_step(Slot& slot, const Operation& row, ArgumentError dose_error, Capture&& capture)
    {
        Expected expected{{row.calls.front()}};
        if (m_reported.byte_count > 0) {
            expected.calls.push_back(row.calls.back());
        } else if (m_reported.byte_count < 0) {
            expected.after_calls = Kind::invalid_operation;
        }
        ByteArray image;
        if (device_operation(slot, dose_error, expected, [&] { image = capture(); })) {
            require(image.size() == static_cast<std::size_t>(m_reported.byte_count), "image of the wrong size");
            // What the scanner left unwritten is zero.
            if (m_reported.capture_limit >= 0 && m_reported.capture_limit < m_reported.byte_count) {
                for (std::size_t at = static_cast<std::size_t>(m_reported.capture_limit); at < image.size(); ++at) {
                    require(image[at] == 0, "an unwritten image byte is not zero");
                }
            }
        }
    }

    static ArgumentError area_error(const std::optional<std::vector<std::uint8_t>>& array, const char* name);

    // The memory transfers' checks and calls: argument checks, size query, range check, transfer.
    std::pair<ArgumentError, Expected> memory_plan(const Operation& row, std::int32_t offset, std::int32_t count,
                                                   bool transfers_nothing);

    // The rows that the fuzzer runs with arguments and checks of its own; every other row runs
    // through table_step.
    using DeviceStep = void (*)(Session&, Slot&, const Operation&);
    using StaticStep = void (*)(Session&, const Operation&);

    static DeviceStep device_step_of(std::string_view name);

    static StaticStep static_step_of(std::string_view name);

    // table_step models a row from its calls and its way of failing alone; the rest need a step.
    static void require_a_step_for_every_row();

    void device_step(Slot& slot);

    void static_step();

    void dispose_step(Slot& slot);

    void close_step(Slot& slot);

    void last_error_step(Slot& slot);

    void image_step(Slot& slot, const Operation& row);

    void finger_step(Slot& slot, const Operation& row);

    void option_write_step(Slot& slot, const Operation& row, int option, void (Device::*set)(bool));

    void version_step(Slot& slot, const Operation& row);

    void information_step(Slot& slot, const Operation& row);

    void image_size_step(Slot& slot, const Operation& row);

    void serial_number_step(Slot& slot, const Operation& row);

    void diodes_step(Slot& slot, const Operation& row);

    void memory_size_step(Slot& slot, const Operation& row);

    void save_bytes_step(Slot& slot, const Operation& row);

    void authorization_code_step(Slot& slot, const Operation& row);

    void save_secret_step(Slot& slot, const Operation& row);

    template <typename Restore>
    void restore_area_step(Slot& slot, const Operation& row, ArgumentError error, Restore&& restore)
    {
        ByteArray area;
        if (device_operation(slot, error, expected_of(row), [&] { area = restore(); })) {
            require(area.size() == 7, "a 7-byte area is not 7 bytes");
        }
    }

    void memory_step(Slot& slot, const Operation& row, bool save);

    void open_step(Slot& slot, const Operation& row, bool on_interface);

    // --- Library-wide functions ---

    void interfaces_step(const Operation& row);

    static void base_interface_step(const Operation& row);

    void set_base_interface_step(const Operation& row);

    void logging_step(const Operation& row);

    // --- The simulator's answers and failures ---

    void simulator_step(int choice);

    FuzzedDataProvider& m_data;
    Reported m_reported;
    std::vector<Slot> m_slots;
    std::vector<const Operation*> m_device_rows;
    std::vector<const Operation*> m_static_rows;
};

} // namespace api_fuzz
