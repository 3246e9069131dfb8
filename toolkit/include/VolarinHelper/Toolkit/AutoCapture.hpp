// Capturing until the image is good enough, moving the dose by what the quality says.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace VolarinHelper::Toolkit {

// One attempt as the progress callback sees it; the references live for the callback's call.
struct CaptureAttempt {
    const Toolkit::Image& Image;
    const Toolkit::Quality& Quality;
    std::int32_t Dose;
    std::int32_t Attempt; // 1-based
};

struct AutoCaptureOptions {
    std::int32_t MinQuality = AcceptQuality;
    std::int32_t MaxAttempts = 5;
    std::int32_t InitialDose = 4; // 1..7
    // The wait for the finger before the first attempt, as WaitForFinger has it.
    std::chrono::milliseconds Timeout{10000};
    std::chrono::milliseconds PollInterval{50};
    std::stop_token Stop;
    std::function<void(const CaptureAttempt&)> Progress;
};

struct CaptureResult {
    Toolkit::Image Image;
    Toolkit::Quality Quality;
    std::int32_t Dose = 0;
    std::int32_t Attempts = 0;
    bool Accepted = false; // Quality.Score >= MinQuality
};

// Waits for the finger, then captures and assesses up to MaxAttempts times while the score is
// under MinQuality, raising the dose for a light image and lowering it for a dark one, within 1..7.
// Returns the best attempt. Throws ArgumentOutOfRangeException for options out of range,
// TimeoutException when no finger came in time, OperationCanceledException on a stop request,
// and whatever the device throws.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API CaptureResult AutoCapture(Device& device,
                                                                  const AutoCaptureOptions& options = {});

} // namespace VolarinHelper::Toolkit
