// Waiting for a finger to arrive on the scanner or to leave it.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>

#include <chrono>
#include <stop_token>
#include <string>

namespace VolarinHelper::Toolkit {

// A wait or an auto-capture ended because its stop token was asked to stop.
class VOLARINHELPER_TOOLKIT_API OperationCanceledException : public Exception {
public:
    OperationCanceledException();
    explicit OperationCanceledException(std::string message);
};

// An auto-capture saw no finger before its timeout.
class VOLARINHELPER_TOOLKIT_API TimeoutException : public Exception {
public:
    TimeoutException();
    explicit TimeoutException(std::string message);
};

struct WaitOptions {
    // Wait at most this long; NoTimeout waits until the finger comes or the wait is stopped.
    static constexpr std::chrono::milliseconds NoTimeout = std::chrono::milliseconds::max();

    std::chrono::milliseconds Timeout{10000};
    std::chrono::milliseconds PollInterval{50};
    std::stop_token Stop;
};

// Polls get_IsFingerPresent until it reads true (returns true) or the timeout passes (false).
// A false answer with a non-zero get_LastErrorCode is a failed query, not an absent finger: it
// throws VolarinException with that code. A stop request ends the wait within one poll interval
// with OperationCanceledException.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API bool WaitForFinger(Device& device, const WaitOptions& options = {});

// The same, until no finger lies on the scanner.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API bool WaitForRemoval(Device& device, const WaitOptions& options = {});

} // namespace VolarinHelper::Toolkit
