// Drives up to three Device objects, one of a derived class, through any sequence of operations
// with any arguments, while the simulated scanner answers with any sizes and fails any call with
// any code. After every step a model of each object (Closed, Open, Disposed) and the simulator's
// call record must agree with what happened; any disagreement aborts with a message.
#include <VolarinHelper/VolarinHelper.hpp>

#include "scanner/vlxVolarin.h"
#include "support/linked_simulator.hpp"
#include "support/operations.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <vlxsim.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace api_fuzz {

using namespace VolarinHelper;
using volarin_test::Failure;
using volarin_test::Operation;
using volarin_test::Target;

// A derived class that extends the clean-up, as applications do.
class ScannerDevice : public Device {
public:
    using Device::Dispose;

    [[nodiscard]] const void* handle() const noexcept { return m_hDevice; }
    [[nodiscard]] int explicit_disposals() const noexcept { return m_explicit_disposals; }

protected:
    void Dispose(bool disposing) override
    {
        if (disposing) {
            ++m_explicit_disposals;
        }
        Device::Dispose(disposing);
    }

private:
    int m_explicit_disposals = 0;
};

// --- Reporting ---------------------------------------------------------------------------

const char* current_step = "setup";
int current_slot = -1;

[[noreturn]] void violation(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "api_fuzz: step %s on device %d: %s%s%s\n", current_step, current_slot, what,
                 detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void require(bool condition, const char* what)
{
    if (!condition) {
        violation(what);
    }
}

// --- What an operation did ---------------------------------------------------------------

enum class Kind {
    none,
    disposed,
    invalid_operation,
    argument_null,
    argument,
    out_of_range,
    volarin,
    other,
};

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::none:
        return "no exception";
    case Kind::disposed:
        return "ObjectDisposedException";
    case Kind::invalid_operation:
        return "InvalidOperationException";
    case Kind::argument_null:
        return "ArgumentNullException";
    case Kind::argument:
        return "ArgumentException";
    case Kind::out_of_range:
        return "ArgumentOutOfRangeException";
    case Kind::volarin:
        return "VolarinException";
    case Kind::other:
        return "an undeclared exception";
    }
    return "?";
}

struct Outcome {
    Kind kind = Kind::none;
    std::string param;  // the parameter name of an argument error, or the message of an ArgumentException
    std::string object; // the object name of an ObjectDisposedException
    std::int32_t code = 0;
    std::string message; // for the report
};

// Runs one operation and sorts what it threw by its exact type.
template <typename Action>
Outcome run(Action&& action)
{
    Outcome outcome;
    try {
        action();
    } catch (const ObjectDisposedException& error) {
        outcome = {Kind::disposed, {}, error.get_ObjectName(), 0, error.get_Message()};
    } catch (const InvalidOperationException& error) {
        outcome = {Kind::invalid_operation, {}, {}, 0, error.get_Message()};
    } catch (const ArgumentNullException& error) {
        outcome = {Kind::argument_null, error.get_ParamName(), {}, 0, error.get_Message()};
    } catch (const ArgumentOutOfRangeException& error) {
        outcome = {Kind::out_of_range, error.get_ParamName(), {}, 0, error.get_Message()};
    } catch (const ArgumentException& error) {
        // Its name is its whole message and it has no parameter name.
        if (!error.get_ParamName().empty()) {
            violation("an ArgumentException with a parameter name", error.get_ParamName());
        }
        outcome = {Kind::argument, error.get_Message(), {}, 0, error.get_Message()};
    } catch (const VolarinException& error) {
        outcome = {Kind::volarin, {}, {}, error.get_ErrorCode(), error.get_Message()};
    } catch (const std::exception& error) {
        outcome = {Kind::other, {}, {}, 0, error.what()};
    } catch (...) {
        outcome = {Kind::other, {}, {}, 0, "not even a std::exception"};
    }
    return outcome;
}

void require_outcome(const Outcome& outcome, Kind kind, std::string_view param = {})
{
    if (outcome.kind != kind) {
        violation("wrong outcome", std::string("expected ") + kind_name(kind) + ", got " + kind_name(outcome.kind) +
                                       " " + outcome.message);
    }
    if ((kind == Kind::argument_null || kind == Kind::argument || kind == Kind::out_of_range) &&
        outcome.param != param) {
        violation("wrong parameter name", "expected '" + std::string(param) + "', got '" + outcome.param + "'");
    }
}

// What an operation's own argument checks raise, if anything: the kind and the parameter name.
using ArgumentError = std::optional<std::pair<Kind, const char*>>;
constexpr ArgumentError no_argument_error;

// --- The simulator's call record -----------------------------------------------------------

std::vector<vlxsimCall> step_calls()
{
    std::vector<vlxsimCall> calls(vlxsimCallCount());
    for (std::size_t index = 0; index < calls.size(); ++index) {
        require(vlxsimGetCall(index, &calls[index]) != 0, "the call record changed while read");
    }
    return calls;
}

bool is(const vlxsimCall& call, const char* function)
{
    return std::strcmp(call.function, function) == 0;
}

// --- The model -----------------------------------------------------------------------------

enum class State { closed, open, disposed };

struct Slot {
    std::unique_ptr<Device> device; // none: the slot holds no object now
    ScannerDevice* derived = nullptr;
    State state = State::closed;
    const void* handle = nullptr;
    std::int32_t last_error = 0;
    int explicit_disposals = 0;
};

struct Reported {
    std::int32_t width = 16;
    std::int32_t height = 8;
    std::int32_t byte_count = 128;
    std::int32_t capture_limit = -1;
    std::int32_t memory_size = 256;
    std::array<std::int32_t, 128> interfaces{};
    std::array<std::uint16_t, 12> version{};
    std::array<std::uint8_t, 9> device_info{};
};

// Every function of the scanner library but vlxScanCloseDevice, which returns nothing, so the
// caller cannot see it fail, and a scripted failure would leave the simulator's handle open.
constexpr auto failable_functions = [] {
#define API_FUZZ_NAME(returnType, name, parameters) #name,
    constexpr std::array all_functions{VLXVOLARIN_FUNCTIONS(API_FUZZ_NAME)};
#undef API_FUZZ_NAME
    std::array<const char*, all_functions.size() - 1> failable{};
    std::size_t next = 0;
    for (const char* function : all_functions) {
        if (std::string_view(function) != "vlxScanCloseDevice") {
            failable.at(next++) = function;
        }
    }
    return failable;
}();

// A library call as an operation expects it: the function, and whether a failure of it reads
// false instead of raising.
struct Expected {
    std::vector<const char*> calls; // all of them, when every one succeeds
    Kind after_calls = Kind::none;  // an error the operation raises itself after them
    const char* after_param = "";
    bool failure_reads_false = false;
};

class Session {
public:
    explicit Session(FuzzedDataProvider& data) : m_data(data)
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

    void run_steps()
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

    // Every object goes; every handle the model holds open must be closed once by that.
    void finish()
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

private:
    // --- Arguments ---

    std::int32_t number(std::int32_t low, std::int32_t high)
    {
        // Mostly near the boundaries, sometimes anything at all.
        return m_data.ConsumeBool() ? m_data.ConsumeIntegralInRange(low, high) : m_data.ConsumeIntegral<std::int32_t>();
    }

    // A value one off either side of `value`, or `value` itself, within 32 bits.
    std::int32_t near(std::int64_t value)
    {
        const std::int64_t shifted = value + m_data.ConsumeIntegralInRange(-1, 1);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(shifted, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    }

    std::optional<std::vector<std::uint8_t>> bytes(std::size_t most)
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

    static std::optional<std::span<const std::uint8_t>> view(const std::optional<std::vector<std::uint8_t>>& array)
    {
        if (!array) {
            return std::nullopt;
        }
        return std::span<const std::uint8_t>(*array);
    }

    Slot& pick_slot()
    {
        const std::size_t index = m_data.ConsumeIntegralInRange<std::size_t>(0, m_slots.size() - 1);
        current_slot = static_cast<int>(index);
        return m_slots[index];
    }

    // --- Object life ---

    void create(Slot& slot, bool derived)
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

    void destroy(Slot& slot)
    {
        if (!slot.device) {
            return;
        }
        vlxsimClearCalls();
        slot.device.reset();
        expect_release(slot, step_calls());
        slot.derived = nullptr;
    }

    // The release step: one close of the slot's handle when it was open, else no call at all.
    void expect_release(Slot& slot, const std::vector<vlxsimCall>& calls)
    {
        if (slot.state == State::open) {
            require(calls.size() == 1 && is(calls[0], "vlxScanCloseDevice"), "the release made no single close");
            require(calls[0].handle == slot.handle, "the release closed another handle");
        } else {
            require(calls.empty(), "a library call without an open handle");
        }
        slot.handle = nullptr;
    }

    // Disposed and Closed objects are refused before any library call.
    bool refused_by_state(Slot& slot, const Outcome& outcome, const std::vector<vlxsimCall>& calls)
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

    // Checks an operation that got past its checks against its library calls and keeps the
    // model's last error code. True when every call succeeded and the operation returned.
    bool library_outcome(Slot* slot, const Expected& expected, const Outcome& outcome,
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

    static Expected expected_of(const Operation& row)
    {
        Expected expected{{row.calls.begin(), row.calls.end()}};
        expected.failure_reads_false = row.failure == Failure::reads_false;
        return expected;
    }

    // A row with no step of its own below: its valid run, or its run with a bad argument.
    void table_step(Slot* slot, const Operation& row)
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

    static Kind kind_of(volarin_test::ArgumentError error)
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

    static ArgumentError area_error(const std::optional<std::vector<std::uint8_t>>& array, const char* name)
    {
        if (!array) {
            return std::pair{Kind::argument_null, name};
        }
        if (array->size() != 7) {
            return std::pair{Kind::argument, name};
        }
        return std::nullopt;
    }

    // The memory transfers' checks and calls: argument checks, size query, range check, transfer.
    std::pair<ArgumentError, Expected> memory_plan(const Operation& row, std::int32_t offset, std::int32_t count,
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

    // The rows that the fuzzer runs with arguments and checks of its own; every other row runs
    // through table_step.
    using DeviceStep = void (*)(Session&, Slot&, const Operation&);
    using StaticStep = void (*)(Session&, const Operation&);

    static DeviceStep device_step_of(std::string_view name)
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

    static StaticStep static_step_of(std::string_view name)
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

    // table_step models a row from its calls and its way of failing alone; the rest need a step.
    static void require_a_step_for_every_row()
    {
        for (const Operation& row : volarin_test::operations()) {
            const bool own_step = row.target == Target::no_device ? static_step_of(row.name) != nullptr
                                                                  : device_step_of(row.name) != nullptr;
            const bool modelled = row.target != Target::closed_device &&
                                  (row.failure == Failure::raises || row.failure == Failure::reads_false);
            if (!own_step && !modelled) {
                violation("an operation that needs a step of its own", row.name);
            }
        }
    }

    void device_step(Slot& slot)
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

    void static_step()
    {
        const Operation& row = *m_static_rows[m_data.ConsumeIntegralInRange<std::size_t>(0, m_static_rows.size() - 1)];
        current_step = row.name;
        if (const StaticStep step = static_step_of(row.name)) {
            step(*this, row);
        } else {
            table_step(nullptr, row);
        }
    }

    void dispose_step(Slot& slot)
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

    void close_step(Slot& slot)
    {
        const Outcome outcome = run([&] { slot.device->Close(); });
        const auto calls = step_calls();
        if (!refused_by_state(slot, outcome, calls)) {
            require_outcome(outcome, Kind::none);
            expect_release(slot, calls);
            slot.state = State::closed;
        }
    }

    void last_error_step(Slot& slot)
    {
        std::int32_t code = 0;
        const Outcome outcome = run([&] { code = slot.device->get_LastErrorCode(); });
        if (!refused_by_state(slot, outcome, step_calls())) {
            require_outcome(outcome, Kind::none);
            require(code == slot.last_error, "LastErrorCode is not the last operation's code");
        }
    }

    void image_step(Slot& slot, const Operation& row)
    {
        const std::int32_t dose = number(-1, 9);
        ArgumentError dose_error;
        if (dose < 1 || dose > 7) {
            dose_error = std::pair{Kind::out_of_range, "dose"};
        }
        capture_step(slot, row, dose_error, [&] { return slot.device->GetImage(dose); });
    }

    void finger_step(Slot& slot, const Operation& row)
    {
        bool present = false;
        device_operation(slot, no_argument_error, expected_of(row),
                         [&] { present = slot.device->get_IsFingerPresent(); });
        const auto calls = step_calls();
        if (!calls.empty()) {
            require(present == (calls.back().result != 0), "IsFingerPresent is not the library's answer");
        }
    }

    void option_write_step(Slot& slot, const Operation& row, int option, void (Device::*set)(bool))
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

    void version_step(Slot& slot, const Operation& row)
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

    void information_step(Slot& slot, const Operation& row)
    {
        DeviceInfo info{};
        if (device_operation(slot, no_argument_error, expected_of(row),
                             [&] { info = slot.device->get_Information(); })) {
            const auto& record = m_reported.device_info;
            require(info.DeviceCompatibility == record[4], "wrong device compatibility");
            require(info.imageSize.Height == (record[5] | (record[6] << 8)), "wrong height");
            require(info.imageSize.Width == (record[7] | (record[8] << 8)), "wrong width");
        }
    }

    void image_size_step(Slot& slot, const Operation& row)
    {
        Size size{};
        if (device_operation(slot, no_argument_error, expected_of(row), [&] { size = slot.device->get_ImageSize(); })) {
            require(size == Size{m_reported.width, m_reported.height}, "ImageSize is not the scanner's");
        }
    }

    void serial_number_step(Slot& slot, const Operation& row)
    {
        ByteArray serial;
        if (device_operation(slot, no_argument_error, expected_of(row),
                             [&] { serial = slot.device->get_SerialNumber(); })) {
            require(serial.size() == 8, "the serial number is not 8 bytes");
        }
    }

    void diodes_step(Slot& slot, const Operation& row)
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

    void memory_size_step(Slot& slot, const Operation& row)
    {
        std::int32_t size = 0;
        if (device_operation(slot, no_argument_error, expected_of(row),
                             [&] { size = slot.device->get_MemorySize(); })) {
            require(size == m_reported.memory_size, "MemorySize is not what the scanner reported");
        }
    }

    void save_bytes_step(Slot& slot, const Operation& row)
    {
        const auto buffer = bytes(16);
        device_operation(slot, area_error(buffer, "buffer"), expected_of(row),
                         [&] { slot.device->SaveBytes(view(buffer)); });
    }

    void authorization_code_step(Slot& slot, const Operation& row)
    {
        const auto code = bytes(16);
        device_operation(slot, area_error(code, "buffer"), expected_of(row),
                         [&] { slot.device->SetAuthorizationCode(view(code)); });
    }

    void save_secret_step(Slot& slot, const Operation& row)
    {
        const auto code = bytes(16);
        const auto buffer = bytes(16);
        auto error = area_error(code, "code");
        if (!error) {
            error = area_error(buffer, "buffer");
        }
        device_operation(slot, error, expected_of(row),
                         [&] { slot.device->SaveSecretBytes(view(code), view(buffer)); });
    }

    template <typename Restore>
    void restore_area_step(Slot& slot, const Operation& row, ArgumentError error, Restore&& restore)
    {
        ByteArray area;
        if (device_operation(slot, error, expected_of(row), [&] { area = restore(); })) {
            require(area.size() == 7, "a 7-byte area is not 7 bytes");
        }
    }

    void memory_step(Slot& slot, const Operation& row, bool save)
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

    void open_step(Slot& slot, const Operation& row, bool on_interface)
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

    // --- Library-wide functions ---

    void interfaces_step(const Operation& row)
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

    static void base_interface_step(const Operation& row)
    {
        std::int32_t base = 0;
        const Outcome outcome = run([&] { base = Device::get_BaseInterface(); });
        require_outcome(outcome, Kind::none);
        const auto calls = step_calls();
        require(calls.size() == 1 && is(calls[0], row.calls.front()), "BaseInterface made other calls");
        require(base == calls[0].result, "BaseInterface is not what the library returned");
    }

    void set_base_interface_step(const Operation& row)
    {
        const std::int32_t value = number(-2, 130);
        ArgumentError error;
        if (value < 0 || value > 127) {
            error = std::pair{Kind::out_of_range, "value"};
        }
        static_operation(error, expected_of(row), [&] { Device::set_BaseInterface(value); });
    }

    void logging_step(const Operation& row)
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

    // --- The simulator's answers and failures ---

    void simulator_step(int choice)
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
                m_reported.width = m_data.ConsumeBool() ? m_data.ConsumeIntegralInRange(-8, 512)
                                                        : m_data.ConsumeIntegral<std::int32_t>();
                m_reported.height = m_data.ConsumeBool() ? m_data.ConsumeIntegralInRange(-8, 512)
                                                         : m_data.ConsumeIntegral<std::int32_t>();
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

    FuzzedDataProvider& m_data;
    Reported m_reported;
    std::vector<Slot> m_slots;
    std::vector<const Operation*> m_device_rows;
    std::vector<const Operation*> m_static_rows;
};

} // namespace api_fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    volarin_test::use_linked_simulator();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    api_fuzz::Session session(provider);
    session.run_steps();
    session.finish();
    return 0;
}
