// The simulated scanners: what they report, what they keep, the open handles, scripted
// failures and the call record, behind one mutex.
#pragma once

#include "environment.hpp"
#include "functions.hpp"
#include "platform.hpp"
#include "print.hpp"
#include "replay.hpp"
#include "state_file.hpp"
#include "vlxVolarin.h"

#include <vlxsim.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vlxsim {

// 0 for success, else the last-error code a call leaves.
using Error = std::uint32_t;
inline constexpr Error success = 0;

using Clock = std::chrono::steady_clock;

struct Session {
    std::int32_t interface_number = 0;
    Clock::time_point opened;
};

// What every scanner reports, as the control interface set it.
struct Reported {
    __VLXSCAN_IMAGE_SIZE image_size{320, 480, 320 * 480};
    std::int32_t capture_limit = -1;
    // API 3.1.0.12, hardware 2.0.0.1, firmware 1.4.0.7.
    std::array<std::uint16_t, 12> version{3, 1, 0, 12, 2, 0, 0, 1, 1, 4, 0, 7};
    // Size 9, compatibility 1, height 480, width 320 (little-endian at offsets 5 and 7).
    std::array<std::uint8_t, 9> device_info{9, 0, 0, 0, 1, 0xE0, 0x01, 0x40, 0x01};
    std::optional<std::array<std::uint8_t, 8>> serial; // none: derived from the interface number
    std::array<std::int32_t, interface_count> interfaces{};
    std::int32_t memory_size = 4096;
    FingerTimeline finger;
    std::optional<bool> finger_present;              // set by the control interface: overrides the timeline
    std::vector<std::uint32_t> finger_identities{1}; // one per touch, the last staying
    std::uint64_t seed = 0;
    bool fake_finger = false;
    std::int32_t condition = VLXSIM_CONDITION_NORMAL;
    std::int32_t impressions = VLXSIM_IMPRESSIONS_NORMAL;
};

struct Logging {
    bool given = false;
    std::uint32_t mask = 0;
    std::uint32_t level = 0;
    std::optional<std::string> file_name;
};

struct Record {
    Function function{};
    const void* handle = nullptr;
    std::int32_t number_count = 0;
    std::array<std::int64_t, 4> numbers{};
    std::int32_t pointer_count = 0;
    std::array<const void*, 3> pointers{};
    std::vector<std::uint8_t> input;
    std::optional<std::string> text;
    std::int64_t result = 0;
    const void* opened_handle = nullptr;
    std::uint32_t last_error = 0;
};

class Simulator {
public:
    // Made at load, so the environment is read then; never destroyed, so that a handle
    // closed late in the process's exit still finds it.
    static Simulator& instance();

    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

    // Everything below runs with lock() held.

    void reset();

    [[nodiscard]] Reported& reported() { return m_reported; }
    [[nodiscard]] Logging& logging() { return m_logging; }
    [[nodiscard]] bool fast() const { return m_fast; }
    void set_fast(bool on) { m_fast = on; }

    // The record of a call that begins, or nullptr in fast mode.
    Record* start_record(Function function, const void* handle, std::initializer_list<std::int64_t> numbers,
                         std::initializer_list<const void*> pointers);
    [[nodiscard]] const std::deque<Record>& calls() const { return m_calls; }
    void clear_calls() { m_calls.clear(); }

    // `handle` nullopt: every call of the function. `times` 0 clears, negative: every call.
    void script_failure(Function function, std::optional<const void*> handle, std::uint32_t code, std::int32_t times);
    void clear_failures();
    // The code of a scripted failure due now, counting it down.
    [[nodiscard]] std::optional<std::uint32_t> take_failure(Function function, const void* handle);

    // A new handle on the interface, or nullptr with the reason in `error`.
    [[nodiscard]] const void* open_session(std::int32_t interface_number, Error& error);
    [[nodiscard]] const Session* session(const void* handle) const;
    bool close_session(const void* handle);
    [[nodiscard]] std::int32_t open_count() const { return static_cast<std::int32_t>(m_sessions.size()); }
    [[nodiscard]] std::int32_t invalid_closes() const { return m_invalid_closes; }

    // In lift mode this is also where the finger comes back, a new touch, once its time away is up.
    [[nodiscard]] bool finger_present(const Session& session);
    // The finger that lies on the scanner in the current touch.
    [[nodiscard]] std::uint32_t finger_identity() const;
    // Touches since the reset: in lift mode every return of the finger is one.
    [[nodiscard]] std::uint32_t touches() const { return m_touches; }
    // In lift mode, a capture of the finger lets it lift once its hold time is up.
    void finger_captured();
    [[nodiscard]] std::uint64_t next_capture_index() { return m_capture_index++; }
    // The condition of the next image or frame, taking a turn of the cycle.
    [[nodiscard]] print::Condition next_condition();
    // The next recorded picture to serve, or nullptr when none is replayed.
    [[nodiscard]] const Picture* next_replayed();
    // Pictures to replay from `folder` from now on; none: drawing.
    void set_replay(const std::optional<std::string>& folder);
    // The true minutiae of the last image or frame capture; none when it drew no print.
    [[nodiscard]] std::optional<std::vector<print::TrueMinutia>> truth() const;
    // Remembers what a capture just drew (none: forgets it), to find its truth only when asked;
    // with VLXSIM_TRUTH finds and writes it now.
    void set_truth(const print::CaptureRequest* drawn);

    // Runs `change` (Error(PersistentState&)) on the state that survives across processes:
    // with a state file, as one read-modify-write under the file lock, storing the result
    // when it succeeds.
    template <typename Change>
    Error update(Change&& change)
    {
        return transact(true, std::forward<Change>(change));
    }
    // Runs `look` (void(PersistentState&)) on that state, refreshed from the state file.
    template <typename Look>
    Error view(Look&& look)
    {
        return transact(false, [&](PersistentState& state) {
            look(state);
            return success;
        });
    }
    // The state in memory, as last read or written: for the fast path, which touches no file.
    [[nodiscard]] PersistentState& cached_state() { return m_persistent; }

    // The scanner on an interface within `state`, made with zeroed memory on first use.
    [[nodiscard]] ScannerState& scanner(PersistentState& state, std::int32_t interface_number) const;

private:
    Simulator();

    template <typename Change>
    Error transact(bool write, Change&& change);

    // Reads the state file into `state` (a copy of the state in memory when there is none).
    // A foreign or damaged file is reported and persistence is switched off.
    [[nodiscard]] Error load_persisted(PersistentState& state);
    [[nodiscard]] Error save_persisted(const PersistentState& state) const;

    struct Failure {
        std::uint32_t code = 0;
        std::int32_t remaining = 0; // negative: every call
    };
    struct HandleFailure {
        const void* handle;
        Function function;
        Failure failure;
    };

    std::mutex m_mutex;
    const Environment m_environment;
    std::optional<std::string> m_state_file; // none: nothing persists
    Reported m_reported;
    Logging m_logging;
    PersistentState m_persistent;
    bool m_fast = false;
    std::unordered_map<std::uintptr_t, Session> m_sessions;
    std::uintptr_t m_next_handle = 0x5100;
    std::int32_t m_invalid_closes = 0;
    std::uint64_t m_capture_index = 0;
    std::uint64_t m_condition_turn = 0;
    std::optional<Replay> m_replay;
    std::uint64_t m_replay_turn = 0;
    std::optional<print::CaptureRequest> m_truth_of; // the last image or frame capture drawn
    std::optional<Clock::time_point> m_lifts_at;     // lift mode: when the finger now held leaves
    bool m_absence_seen = false;                     // lift mode: a query has found the finger gone
    std::uint32_t m_touches = 0;
    std::array<Failure, function_count> m_failures{};
    std::vector<HandleFailure> m_handle_failures;
    std::deque<Record> m_calls;
};

template <typename Change>
Error Simulator::transact(bool write, Change&& change)
{
    if (!m_state_file) {
        return change(m_persistent);
    }
    const platform::FileLock file_lock(*m_state_file + ".lock", write);
    if (file_lock.error() != success) {
        return file_lock.error();
    }
    PersistentState state;
    if (const Error error = load_persisted(state); error != success) {
        return error;
    }
    if (!m_state_file) {
        return change(m_persistent);
    }
    const Error error = change(state);
    if (error == success && write) {
        if (const Error stored = save_persisted(state); stored != success) {
            return stored;
        }
    }
    m_persistent = std::move(state);
    return error;
}

} // namespace vlxsim
