// Waiting for a finger to arrive on the scanner or to leave it.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>

#include <chrono>
#include <stop_token>
#include <string>

namespace VolarinHelper::Toolkit {

/// @brief A wait or an auto-capture ended because its stop token was asked to stop.
class VOLARINHELPER_TOOLKIT_API OperationCanceledException : public Exception {
public:
    /// @brief With the default message, which says that the operation was canceled.
    OperationCanceledException();
    /// @brief With this message.
    /// @param message The message text.
    explicit OperationCanceledException(std::string message);
};

/// @brief An auto-capture saw no finger before its timeout.
class VOLARINHELPER_TOOLKIT_API TimeoutException : public Exception {
public:
    /// @brief With the default message, which says that the operation timed out.
    TimeoutException();
    /// @brief With this message.
    /// @param message The message text.
    explicit TimeoutException(std::string message);
};

/// @brief How WaitForFinger() and WaitForRemoval() wait.
struct WaitOptions {
    /// A Timeout that waits until the finger comes or the wait is stopped.
    static constexpr std::chrono::milliseconds NoTimeout = std::chrono::milliseconds::max();

    /// Wait at most this long, 0 or more; 0 asks once.
    std::chrono::milliseconds Timeout{10000};
    /// The pause between two queries, more than 0.
    std::chrono::milliseconds PollInterval{50};
    /// A stop request ends the wait within one poll interval.
    std::stop_token Stop;
};

/// @brief Polls Device::get_IsFingerPresent() until a finger lies on the scanner or the timeout
///        passes.
///
/// Runs on the calling thread and uses the device from it alone; stop it from another thread
/// through `options.Stop`.
/// @param device An open device.
/// @param options The timeout, the poll interval and the stop token.
/// @return true when a finger came, false when the timeout passed first.
/// @throws ArgumentOutOfRangeException a negative `Timeout` or a `PollInterval` that is not
///         positive (its name as parameter name).
/// @throws VolarinException a query failed: a false answer with a non-zero
///         Device::get_LastErrorCode() is a failure, not an absent finger.
/// @throws OperationCanceledException `options.Stop` was asked to stop.
/// @throws InvalidOperationException, ObjectDisposedException the device is not open, or disposed.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API bool WaitForFinger(Device& device, const WaitOptions& options = {});

/// @brief As WaitForFinger(), until no finger lies on the scanner.
/// @param device An open device.
/// @param options The timeout, the poll interval and the stop token.
/// @return true when the finger left, false when the timeout passed first.
/// @throws ArgumentOutOfRangeException, VolarinException, OperationCanceledException,
///         InvalidOperationException, ObjectDisposedException as WaitForFinger() does.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API bool WaitForRemoval(Device& device, const WaitOptions& options = {});

} // namespace VolarinHelper::Toolkit
