// The vlxsim control interface: how tests and tools script the simulated scanners.
#include "simulator.hpp"

#include <algorithm>
#include <cstring>

namespace vlxsim {

namespace {

// Runs `use` (anything of Simulator&) under the simulator's lock and returns its result.
template <typename Use>
auto locked(Use&& use)
{
    Simulator& simulator = Simulator::instance();
    const auto lock = simulator.lock();
    return use(simulator);
}

int script(std::optional<const void*> handle, const char* function, std::uint32_t code, std::int32_t times)
{
    const std::optional<Function> named = function_named(function);
    if (!named) {
        return 0;
    }
    locked([&](Simulator& simulator) { simulator.script_failure(*named, handle, code, times); });
    return 1;
}

// The scanner vlxScanOpenDevice opens, or interface 0's while the base interface is out of range.
std::int32_t default_interface(const PersistentState& state)
{
    return is_interface(state.base_interface) ? state.base_interface : 0;
}

// Applies a setter to what the scanners report.
template <typename Change>
void change_reported(Change&& change)
{
    locked([&](Simulator& simulator) { change(simulator.reported()); });
}

// Applies a change to every scanner's persistent state, the state file's included.
template <typename Change>
void change_persistent(Change&& change)
{
    locked([&](Simulator& simulator) {
        (void)simulator.update([&](PersistentState& state) {
            change(simulator, state);
            return success;
        });
    });
}

} // namespace

} // namespace vlxsim

using vlxsim::PersistentState;
using vlxsim::Reported;
using vlxsim::Simulator;

extern "C" {

int vlxsimIsSimulator(void)
{
    return 1;
}

void vlxsimReset(void)
{
    vlxsim::locked([](Simulator& simulator) { simulator.reset(); });
}

int vlxsimFail(const char* function, uint32_t code, int32_t times)
{
    return vlxsim::script(std::nullopt, function, code, times);
}

int vlxsimFailForHandle(const void* handle, const char* function, uint32_t code, int32_t times)
{
    return vlxsim::script(handle, function, code, times);
}

void vlxsimClearFailures(void)
{
    vlxsim::locked([](Simulator& simulator) { simulator.clear_failures(); });
}

size_t vlxsimCallCount(void)
{
    return vlxsim::locked([](Simulator& simulator) { return simulator.calls().size(); });
}

int vlxsimGetCall(size_t index, vlxsimCall* call)
{
    return vlxsim::locked([&](Simulator& simulator) {
        if (call == nullptr || index >= simulator.calls().size()) {
            return 0;
        }
        const vlxsim::Record& record = simulator.calls()[index];
        *call = vlxsimCall{};
        call->function = vlxsim::name_of(record.function);
        call->handle = record.handle;
        call->numberCount = record.number_count;
        std::copy(record.numbers.begin(), record.numbers.end(), call->numbers);
        call->pointerCount = record.pointer_count;
        std::copy(record.pointers.begin(), record.pointers.end(), call->pointers);
        call->input = record.input.empty() ? nullptr : record.input.data();
        call->inputSize = record.input.size();
        call->text = record.text ? record.text->c_str() : nullptr;
        call->result = record.result;
        call->openedHandle = record.opened_handle;
        call->lastError = record.last_error;
        return 1;
    });
}

size_t vlxsimCountCalls(const char* function)
{
    const std::optional<vlxsim::Function> named = vlxsim::function_named(function);
    if (!named) {
        return 0;
    }
    return vlxsim::locked([&](Simulator& simulator) {
        return static_cast<size_t>(
            std::count_if(simulator.calls().begin(), simulator.calls().end(),
                          [&](const vlxsim::Record& record) { return record.function == *named; }));
    });
}

void vlxsimClearCalls(void)
{
    vlxsim::locked([](Simulator& simulator) { simulator.clear_calls(); });
}

int32_t vlxsimOpenHandleCount(void)
{
    return vlxsim::locked([](Simulator& simulator) { return simulator.open_count(); });
}

int32_t vlxsimInvalidCloseCount(void)
{
    return vlxsim::locked([](Simulator& simulator) { return simulator.invalid_closes(); });
}

void vlxsimSetImageSize(int32_t width, int32_t height, int32_t byteCount)
{
    vlxsim::change_reported([&](Reported& reported) { reported.image_size = {width, height, byteCount}; });
}

void vlxsimSetCaptureLimit(int32_t byteCount)
{
    vlxsim::change_reported([&](Reported& reported) { reported.capture_limit = byteCount; });
}

void vlxsimSetVersion(const uint16_t words[12])
{
    if (words != nullptr) {
        vlxsim::change_reported([&](Reported& reported) { std::copy_n(words, 12, reported.version.begin()); });
    }
}

void vlxsimSetDeviceInfo(const uint8_t record[9])
{
    if (record != nullptr) {
        vlxsim::change_reported([&](Reported& reported) { std::copy_n(record, 9, reported.device_info.begin()); });
    }
}

void vlxsimSetSerialNumber(const uint8_t serial[8])
{
    if (serial != nullptr) {
        vlxsim::change_reported([&](Reported& reported) {
            reported.serial.emplace();
            std::copy_n(serial, 8, reported.serial->begin());
        });
    }
}

void vlxsimSetInterfaces(const int32_t statuses[128])
{
    if (statuses != nullptr) {
        vlxsim::change_reported([&](Reported& reported) {
            std::copy_n(statuses, reported.interfaces.size(), reported.interfaces.begin());
        });
    }
}

void vlxsimSetBaseInterface(int32_t number)
{
    vlxsim::change_persistent([&](Simulator&, PersistentState& state) { state.base_interface = number; });
}

void vlxsimSetOptions(uint32_t options)
{
    vlxsim::change_persistent([&](Simulator& simulator, PersistentState& state) {
        // Every connected scanner, also those not opened yet.
        const auto& statuses = simulator.reported().interfaces;
        for (std::size_t index = 0; index < statuses.size(); ++index) {
            if (statuses[index] == vlxsim::connected) {
                (void)simulator.scanner(state, static_cast<std::int32_t>(index));
            }
        }
        for (auto& [interface_number, scanner] : state.scanners) {
            scanner.options = options;
        }
    });
}

uint32_t vlxsimGetOptions(void)
{
    return vlxsim::locked([](Simulator& simulator) {
        std::uint32_t options = 0;
        (void)simulator.view([&](PersistentState& state) {
            options = simulator.scanner(state, vlxsim::default_interface(state)).options;
        });
        return options;
    });
}

void vlxsimSetFingerPresent(int present)
{
    vlxsim::change_reported([&](Reported& reported) { reported.finger_present = present != 0; });
}

void vlxsimSetFingerIdentity(uint32_t identity)
{
    vlxsim::change_reported([&](Reported& reported) { reported.finger_identities = {identity}; });
}

int vlxsimSetFingerIdentities(const uint32_t* identities, size_t count)
{
    if (identities == nullptr || count == 0 || count > vlxsim::max_touch_identities) {
        return 0;
    }
    vlxsim::change_reported(
        [&](Reported& reported) { reported.finger_identities.assign(identities, identities + count); });
    return 1;
}

int vlxsimSetFingerLift(int32_t holdMs, int32_t awayMs)
{
    if (holdMs <= 0 || awayMs <= 0) {
        return 0;
    }
    vlxsim::change_reported([&](Reported& reported) {
        reported.finger = vlxsim::FingerTimeline{vlxsim::FingerTimeline::Mode::lift, holdMs, awayMs};
        reported.finger_present.reset();
    });
    return 1;
}

uint32_t vlxsimGetTouchCount(void)
{
    return vlxsim::locked([](Simulator& simulator) { return simulator.touches(); });
}

int vlxsimSetCondition(int32_t condition)
{
    if (condition < VLXSIM_CONDITION_NORMAL || condition > VLXSIM_CONDITION_CYCLE) {
        return 0;
    }
    vlxsim::change_reported([&](Reported& reported) { reported.condition = condition; });
    return 1;
}

int vlxsimSetImpressions(int32_t impressions)
{
    if (impressions != VLXSIM_IMPRESSIONS_NORMAL && impressions != VLXSIM_IMPRESSIONS_HARD) {
        return 0;
    }
    vlxsim::change_reported([&](Reported& reported) { reported.impressions = impressions; });
    return 1;
}

void vlxsimSetImages(const char* folder)
{
    vlxsim::locked([&](Simulator& simulator) {
        simulator.set_replay(folder != nullptr ? std::optional<std::string>(folder) : std::nullopt);
    });
}

int vlxsimGetTrueMinutiae(vlxsimMinutia* buffer, size_t capacity, size_t* count)
{
    if (count == nullptr) {
        return 0;
    }
    return vlxsim::locked([&](Simulator& simulator) {
        const auto truth = simulator.truth();
        *count = truth ? truth->size() : 0;
        if (!truth) {
            return 0;
        }
        const std::size_t copied = buffer != nullptr ? std::min(capacity, truth->size()) : 0;
        std::transform(truth->begin(), truth->begin() + static_cast<std::ptrdiff_t>(copied), buffer,
                       [](const vlxsim::print::TrueMinutia& minutia) {
                           return vlxsimMinutia{minutia.x, minutia.y, static_cast<float>(minutia.angle_degrees),
                                                static_cast<std::int32_t>(minutia.kind)};
                       });
        return 1;
    });
}

void vlxsimSetFakeFinger(int fake)
{
    vlxsim::change_reported([&](Reported& reported) { reported.fake_finger = fake != 0; });
}

void vlxsimSetMemorySize(int32_t size)
{
    vlxsim::change_persistent([&](Simulator& simulator, PersistentState& state) {
        simulator.reported().memory_size = size;
        for (auto& [interface_number, scanner] : state.scanners) {
            scanner.memory.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
        }
    });
}

int vlxsimGetLogging(uint32_t* mask, uint32_t* level, char* fileName, size_t size)
{
    return vlxsim::locked([&](Simulator& simulator) {
        const vlxsim::Logging& logging = simulator.logging();
        if (mask != nullptr) {
            *mask = logging.mask;
        }
        if (level != nullptr) {
            *level = logging.level;
        }
        if (fileName != nullptr && size > 0) {
            const std::string& name = logging.file_name.value_or(std::string());
            const std::size_t length = std::min(name.size(), size - 1);
            std::memcpy(fileName, name.data(), length);
            fileName[length] = '\0';
        }
        return logging.file_name ? 1 : 0;
    });
}

void vlxsimSetFastMode(int on)
{
    vlxsim::locked([&](Simulator& simulator) { simulator.set_fast(on != 0); });
}

} // extern "C"
