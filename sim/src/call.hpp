// One call of a scanner-library function: it holds the simulator's lock, records the call,
// applies a scripted failure, and sets the last-error value after the lock is released.
#pragma once

#include "simulator.hpp"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace vlxsim {

class Call {
public:
    Call(Function function, const void* handle, std::initializer_list<std::int64_t> numbers = {},
         std::initializer_list<const void*> pointers = {})
        : m_caller_error(platform::last_error()), m_simulator(Simulator::instance()), m_lock(m_simulator.lock()),
          m_function(function), m_handle(handle),
          m_record(m_simulator.start_record(function, handle, numbers, pointers))
    {
    }

    [[nodiscard]] Simulator& simulator() { return m_simulator; }

    // Copies bytes the caller handed in; nothing when `data` is null.
    void record_input(const void* data, std::size_t size)
    {
        if (m_record != nullptr && data != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            m_record->input.insert(m_record->input.end(), bytes, bytes + size);
        }
    }

    void record_text(const char* text)
    {
        if (m_record != nullptr && text != nullptr) {
            m_record->text.emplace(text);
        }
    }

    [[nodiscard]] std::optional<std::uint32_t> scripted_failure()
    {
        return m_simulator.take_failure(m_function, m_handle);
    }

    // The usual shape: a scripted failure, else the handle's check, else `body`
    // (Error(const Session&)); returns the status.
    template <typename Body>
    std::int32_t on_device(Body&& body)
    {
        return with_session([&](const Session& session) { return status(body(session)); });
    }

    // A yes-or-no question about the device (bool(const Session&)): 1 for yes, and for no 0 with
    // the last-error value cleared, so that the caller tells a "no" from a failure.
    template <typename Body>
    std::int32_t ask_device(Body&& body)
    {
        return with_session([&](const Session& session) { return body(session) ? succeed() : fail(success); });
    }

    // The same for the functions without a handle; `body` is Error().
    template <typename Body>
    std::int32_t without_device(Body&& body)
    {
        if (const auto code = scripted_failure()) {
            return fail(*code);
        }
        return status(body());
    }

    // The status of an outcome: 1 for success, else 0 with `error` left.
    std::int32_t status(Error error) { return error == success ? succeed() : fail(error); }

    std::int32_t succeed()
    {
        finish(1, std::nullopt);
        return 1;
    }

    // Fails with any code, 0 included (a scripted failure may leave 0).
    std::int32_t fail(std::uint32_t code)
    {
        finish(0, code);
        return 0;
    }

    // Ends the call: completes the record, releases the lock, then sets the last-error value
    // of a failure, so that nothing between here and the caller can change it.
    void finish(std::int64_t result, std::optional<Error> failure, const void* opened_handle = nullptr)
    {
        if (m_record != nullptr) {
            m_record->result = result;
            m_record->opened_handle = opened_handle;
            m_record->last_error = failure.value_or(success);
        }
        m_lock.unlock();
        // A success leaves the caller's value, whatever the system calls in between set it to
        // (on Windows, a first use of a lock or a once-flag clears it).
        platform::set_last_error(failure.value_or(m_caller_error));
    }

private:
    // A scripted failure, else the handle's check, else `then` (std::int32_t(const Session&)).
    template <typename Then>
    std::int32_t with_session(Then&& then)
    {
        if (const auto code = scripted_failure()) {
            return fail(*code);
        }
        const Session* session = m_simulator.session(m_handle);
        return session == nullptr ? fail(VLXSIM_ERROR_INVALID_HANDLE) : then(*session);
    }

    std::uint32_t m_caller_error;
    Simulator& m_simulator;
    std::unique_lock<std::mutex> m_lock;
    Function m_function;
    const void* m_handle;
    Record* m_record;
};

} // namespace vlxsim
