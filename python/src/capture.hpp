// What the long toolkit calls share in Python: seconds as durations, a worker thread that Ctrl-C
// stops, and an auto-capture attempt as the progress callables see it.
#pragma once

#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>

namespace volarin_python {

namespace py = pybind11;

// Seconds as Python gives them; None and infinity wait for ever.
inline std::chrono::milliseconds duration(const std::optional<double>& seconds, const char* name)
{
    if (!seconds || *seconds == std::numeric_limits<double>::infinity()) {
        return VolarinHelper::Toolkit::WaitOptions::NoTimeout;
    }
    if (std::isnan(*seconds)) {
        throw VolarinHelper::ArgumentOutOfRangeException(name, "The number of seconds is not a number.");
    }
    const double count = std::round(*seconds * 1000.0);
    if (count >= static_cast<double>(std::chrono::milliseconds::max().count())) {
        return VolarinHelper::Toolkit::WaitOptions::NoTimeout;
    }
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(count));
}

// How often a wait looks for a pending Ctrl-C while its worker polls the scanner.
inline constexpr std::chrono::milliseconds signal_check_interval{10};

// Runs `work(stop)` on a worker thread without the GIL and waits for it, checking for signals
// meanwhile: a KeyboardInterrupt (or whatever a signal handler raises) stops the work through
// its stop token and is raised once the worker has ended.
template <typename Work>
auto interruptible(Work work)
{
    using Result = decltype(work(std::stop_token{}));
    std::stop_source stop;
    std::promise<Result> outcome;
    std::future<Result> finished = outcome.get_future();
    std::optional<py::error_already_set> interrupted;
    {
        const py::gil_scoped_release released;
        std::jthread worker([&] {
            try {
                outcome.set_value(work(stop.get_token()));
            } catch (...) {
                outcome.set_exception(std::current_exception());
            }
        });
        while (finished.wait_for(signal_check_interval) != std::future_status::ready) {
            const py::gil_scoped_acquire acquired;
            if (PyErr_CheckSignals() != 0) {
                interrupted.emplace();
                stop.request_stop();
                break;
            }
        }
    }
    if (interrupted) {
        // The work's own end (most likely OperationCanceledException) is dropped for the signal's.
        finished.wait();
        throw *interrupted;
    }
    return finished.get();
}

// One attempt as the progress callback sees it: copies, as the C++ references end with the call.
struct CaptureAttempt {
    VolarinHelper::Toolkit::Image image;
    VolarinHelper::Toolkit::Quality quality;
    std::int32_t dose;
    std::int32_t attempt;
};

} // namespace volarin_python
