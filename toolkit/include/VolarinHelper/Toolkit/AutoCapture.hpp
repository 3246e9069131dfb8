// Capturing until the image is good enough, moving the dose by what the quality says.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace VolarinHelper::Toolkit {

/// @brief One attempt as the progress callback sees it; the references live for the callback's call.
struct CaptureAttempt {
    const Toolkit::Image& Image;     ///< The attempt's image.
    const Toolkit::Quality& Quality; ///< Its assessment.
    std::int32_t Dose;               ///< The dose it was taken at, 1 to 7.
    std::int32_t Attempt;            ///< Its number, from 1.
};

/// @brief How AutoCapture() captures.
struct AutoCaptureOptions {
    /// The score that ends the attempts, 0 to 100.
    std::int32_t MinQuality = AcceptQuality;
    /// The most attempts, 1 or more.
    std::int32_t MaxAttempts = 5;
    /// The first attempt's dose, #MinDose to #MaxDose (1 to 7).
    std::int32_t InitialDose = 4;
    /// The wait for the finger before the first attempt, as WaitOptions::Timeout has it.
    std::chrono::milliseconds Timeout{10000};
    /// The pause between two finger queries, more than 0.
    std::chrono::milliseconds PollInterval{50};
    /// A stop request ends the wait or the attempts.
    std::stop_token Stop;
    /// Called on the calling thread after each attempt; may be empty.
    std::function<void(const CaptureAttempt&)> Progress;
};

/// @brief What AutoCapture() returns: the best attempt.
struct CaptureResult {
    Toolkit::Image Image;     ///< The best attempt's image.
    Toolkit::Quality Quality; ///< Its assessment.
    /// Its minutiae, as ExtractMinutiae() finds them: extracted once, for the assessment and for
    /// a record or a match.
    Template Minutiae;
    std::int32_t Dose = 0;     ///< The dose it was taken at.
    std::int32_t Attempts = 0; ///< How many attempts were made.
    bool Accepted = false;     ///< Whether Quality.Score reached MinQuality.
};

/// @brief Waits for the finger, then captures and assesses up to MaxAttempts images while the
///        score is under MinQuality, raising the dose for a light image and lowering it for a dark
///        one, within 1 to 7.
///
/// Runs on the calling thread; stop it from another thread through `options.Stop`.
/// @param device An open device.
/// @param options The quality wanted, the attempts, the first dose, the wait and the callback.
/// @return The best attempt, accepted or not.
/// @throws ArgumentOutOfRangeException an option out of range (its name as parameter name).
/// @throws TimeoutException no finger came before the timeout.
/// @throws OperationCanceledException `options.Stop` was asked to stop.
/// @throws VolarinException, InvalidOperationException, ObjectDisposedException what the device
///         throws.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API CaptureResult AutoCapture(Device& device,
                                                                  const AutoCaptureOptions& options = {});

} // namespace VolarinHelper::Toolkit
