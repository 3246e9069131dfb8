#include "simulator.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace vlxsim {

namespace {

Reported reported_at_load(const Environment& environment)
{
    Reported reported;
    reported.interfaces = environment.interfaces;
    reported.finger = environment.finger;
    reported.finger_identities = environment.finger_identities;
    reported.seed = environment.seed;
    reported.fake_finger = environment.fake_finger;
    reported.condition = environment.condition;
    reported.impressions = environment.impressions;
    return reported;
}

} // namespace

Simulator& Simulator::instance()
{
    static Simulator* const simulator = new Simulator();
    return *simulator;
}

namespace {

// Reads the environment as the library is loaded, not on its first call.
[[maybe_unused]] const Simulator& loaded = Simulator::instance();

} // namespace

Simulator::Simulator() : m_environment(read_environment()), m_state_file(m_environment.state_file)
{

    reset();
    // Reports a foreign or damaged state file now rather than at the first call that needs it.
    (void)view([](PersistentState&) {});
}

void Simulator::reset()
{
    m_reported = reported_at_load(m_environment);
    m_logging = Logging{};
    m_persistent = PersistentState{};
    m_fast = false;
    m_sessions.clear();
    m_invalid_closes = 0;
    m_capture_index = 0;
    m_condition_turn = 0;
    m_truth_of.reset();
    m_lifts_at.reset();
    m_absence_seen = false;
    m_touches = 0;
    set_replay(m_environment.images_folder);
    clear_failures();
    for (const ScriptedFailure& failure : m_environment.failures) {
        script_failure(failure.function, std::nullopt, failure.code, failure.times);
    }
    m_calls.clear();
}

print::Condition Simulator::next_condition()
{
    if (m_reported.condition != VLXSIM_CONDITION_CYCLE) {
        return static_cast<print::Condition>(m_reported.condition);
    }
    // Every bad condition first and the good one last, so that a loop that retries until the
    // picture is good meets each of them on the way.
    const auto turn = static_cast<int>(m_condition_turn++ % print::condition_count);
    return static_cast<print::Condition>((turn + 1) % print::condition_count);
}

void Simulator::set_replay(const std::optional<std::string>& folder)
{
    m_replay.reset();
    if (folder) {
        m_replay.emplace(*folder);
    }
    m_replay_turn = 0;
}

std::optional<std::vector<print::TrueMinutia>> Simulator::truth() const
{
    if (!m_truth_of) {
        return std::nullopt;
    }
    return print::true_minutiae(*m_truth_of);
}

void Simulator::set_truth(const print::CaptureRequest* drawn)
{
    m_truth_of.reset();
    if (drawn == nullptr) {
        return;
    }
    m_truth_of = *drawn;
    if (!m_environment.truth_folder) {
        return;
    }
    // Named by what draws the picture, so that processes writing to one folder keep apart.
    const std::string path = *m_environment.truth_folder + "/truth-" + std::to_string(drawn->identity) + "-" +
                             std::to_string(drawn->seed) + "-" + std::to_string(drawn->index) + ".json";
    std::ostringstream text;
    print::write_truth(text, *drawn, print::true_minutiae(*drawn));
    const std::string bytes = text.str();
    if (const std::uint32_t error =
            platform::replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        error != success) {
        std::fprintf(stderr, "vlxsim: cannot write %s (error %u)\n", path.c_str(), error);
    }
}

const Picture* Simulator::next_replayed()
{
    if (!m_replay) {
        return nullptr;
    }
    const std::vector<Picture>& pictures = m_replay->pictures();
    if (pictures.empty()) {
        return nullptr;
    }
    return &pictures[m_replay_turn++ % pictures.size()];
}

Record* Simulator::start_record(Function function, const void* handle, std::initializer_list<std::int64_t> numbers,
                                std::initializer_list<const void*> pointers)
{
    if (m_fast) {
        return nullptr;
    }
    Record& record = m_calls.emplace_back();
    record.function = function;
    record.handle = handle;
    record.number_count = static_cast<std::int32_t>(std::min(numbers.size(), record.numbers.size()));
    std::copy_n(numbers.begin(), record.number_count, record.numbers.begin());
    record.pointer_count = static_cast<std::int32_t>(std::min(pointers.size(), record.pointers.size()));
    std::copy_n(pointers.begin(), record.pointer_count, record.pointers.begin());
    return &record;
}

void Simulator::script_failure(Function function, std::optional<const void*> handle, std::uint32_t code,
                               std::int32_t times)
{
    const Failure failure{code, times};
    if (!handle) {
        m_failures[static_cast<std::size_t>(function)] = failure;
        return;
    }
    std::erase_if(m_handle_failures,
                  [&](const HandleFailure& entry) { return entry.handle == *handle && entry.function == function; });
    if (times != 0) {
        m_handle_failures.push_back({*handle, function, failure});
    }
}

void Simulator::clear_failures()
{
    m_failures.fill(Failure{});
    m_handle_failures.clear();
}

std::optional<std::uint32_t> Simulator::take_failure(Function function, const void* handle)
{
    const auto take = [](Failure& failure) -> std::optional<std::uint32_t> {
        if (failure.remaining == 0) {
            return std::nullopt;
        }
        if (failure.remaining > 0) {
            --failure.remaining;
        }
        return failure.code;
    };
    for (HandleFailure& entry : m_handle_failures) {
        if (entry.handle == handle && entry.function == function) {
            if (const auto code = take(entry.failure)) {
                return code;
            }
        }
    }
    return take(m_failures[static_cast<std::size_t>(function)]);
}

const void* Simulator::open_session(std::int32_t interface_number, Error& error)
{
    if (!is_interface(interface_number)) {
        error = VLXSIM_ERROR_INVALID_ARGUMENT;
        return nullptr;
    }
    if (m_reported.interfaces[static_cast<std::size_t>(interface_number)] != connected) {
        error = VLXSIM_ERROR_NO_DEVICE;
        return nullptr;
    }
    // Handles are numbers that are never reused, so a closed handle never becomes valid again;
    // nothing ever dereferences them.
    const std::uintptr_t handle = m_next_handle;
    m_next_handle += 0x10;
    m_sessions.emplace(handle, Session{interface_number, Clock::now()});
    error = success;
    return reinterpret_cast<const void*>(handle); // NOLINT(performance-no-int-to-ptr)
}

const Session* Simulator::session(const void* handle) const
{
    const auto found = m_sessions.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == m_sessions.end() ? nullptr : &found->second;
}

bool Simulator::close_session(const void* handle)
{
    if (m_sessions.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        ++m_invalid_closes;
        return false;
    }
    return true;
}

bool Simulator::finger_present(const Session& session)
{
    if (m_reported.finger_present) {
        return *m_reported.finger_present;
    }
    if (m_reported.finger.mode == FingerTimeline::Mode::lift) {
        if (!m_lifts_at) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now < *m_lifts_at) {
            return true;
        }
        // Away until its time is up and someone has seen it gone, so that a caller who polls
        // more slowly than that still sees the finger lift.
        if (now < *m_lifts_at + std::chrono::milliseconds(m_reported.finger.second_ms) || !m_absence_seen) {
            m_absence_seen = true;
            return false;
        }
        m_lifts_at.reset();
        m_absence_seen = false;
        ++m_touches;
        return true;
    }
    // No clock read for a finger that never changes: the benchmark polls this.
    if (!m_reported.finger.changes_over_time()) {
        return m_reported.finger.present_at(0);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - session.opened);
    return m_reported.finger.present_at(elapsed.count());
}

std::uint32_t Simulator::finger_identity() const
{
    const std::vector<std::uint32_t>& identities = m_reported.finger_identities;
    return identities[std::min<std::size_t>(m_touches, identities.size() - 1)];
}

void Simulator::finger_captured()
{
    if (m_reported.finger.mode == FingerTimeline::Mode::lift && !m_reported.finger_present) {
        m_lifts_at = Clock::now() + std::chrono::milliseconds(m_reported.finger.first_ms);
        m_absence_seen = false;
    }
}

ScannerState& Simulator::scanner(PersistentState& state, std::int32_t interface_number) const
{
    const std::size_t size = static_cast<std::size_t>(std::max(m_reported.memory_size, 0));
    ScannerState& scanner = state.scanners[interface_number];
    // A state file written with another memory size keeps what fits.
    scanner.memory.resize(size, 0);
    return scanner;
}

Error Simulator::load_persisted(PersistentState& state)
{
    const platform::FileContents file = platform::read_file(*m_state_file);
    if (file.error != success) {
        return file.error;
    }
    // An empty file holds nothing to lose, so a file made beforehand (mktemp) is a fresh state.
    if (!file.exists || file.bytes.empty()) {
        state = m_persistent;
        return success;
    }
    std::string reason;
    if (std::optional<PersistentState> decoded = decode(file.bytes, reason)) {
        state = std::move(*decoded);
        return success;
    }
    std::fprintf(stderr,
                 "vlxsim: VLXSIM_STATE file \"%s\" is left untouched because %s; the simulator runs on "
                 "its defaults and keeps nothing\n",
                 m_state_file->c_str(), reason.c_str());
    m_state_file.reset();
    return success;
}

Error Simulator::save_persisted(const PersistentState& state) const
{
    return platform::replace_file(*m_state_file, encode(state));
}

} // namespace vlxsim
