#include <VolarinHelper/Toolkit/AutoCapture.hpp>

#include "minutiae/analysis.hpp"
#include "quality_assessment.hpp"
#include "wait_loop.hpp"

#include <algorithm>
#include <utility>

namespace VolarinHelper::Toolkit {

namespace {

constexpr std::int32_t lowest_dose = 1;
constexpr std::int32_t highest_dose = 7;

void check_options(const AutoCaptureOptions& options)
{
    if (options.MinQuality < 0 || options.MinQuality > 100) {
        throw ArgumentOutOfRangeException("MinQuality", "The minimum quality must lie in 0..100.");
    }
    if (options.MaxAttempts < 1) {
        throw ArgumentOutOfRangeException("MaxAttempts", "At least one attempt is needed.");
    }
    if (options.InitialDose < lowest_dose || options.InitialDose > highest_dose) {
        throw ArgumentOutOfRangeException("InitialDose", "The dose must lie in 1..7.");
    }
    detail::check_wait_options(options.Timeout, options.PollInterval);
}

// A light picture wants more exposure, a dark one less; anything else is the person's to fix.
std::int32_t next_dose(std::int32_t dose, QualityFeedback feedback)
{
    if (HasFeedback(feedback, QualityFeedback::TooLight)) {
        return std::min(dose + 1, highest_dose);
    }
    if (HasFeedback(feedback, QualityFeedback::TooDark)) {
        return std::max(dose - 1, lowest_dose);
    }
    return dose;
}

} // namespace

CaptureResult detail::auto_capture(Device& device, const AutoCaptureOptions& options, const AnyStop& stop)
{
    check_options(options);
    if (!poll_finger(device, true, options.Timeout, options.PollInterval, stop)) {
        throw TimeoutException("No finger was placed on the scanner in time.");
    }
    CaptureResult best;
    std::int32_t dose = options.InitialDose;
    for (std::int32_t attempt = 1; attempt <= options.MaxAttempts; ++attempt) {
        stop.throw_if_requested();
        Image image = CaptureImage(device, dose);
        Extraction extraction = extract(image);
        Quality quality = assess_quality(image, extraction.analysis, extraction.minutiae);
        if (options.Progress) {
            options.Progress(CaptureAttempt{image, quality, dose, attempt});
        }
        const QualityFeedback feedback = quality.Feedback;
        if (attempt == 1 || quality.Score > best.Quality.Score) {
            best.Image = std::move(image);
            best.Quality = std::move(quality);
            best.Minutiae = std::move(extraction.minutiae);
            best.Dose = dose;
        }
        best.Attempts = attempt;
        if (best.Quality.Score >= options.MinQuality) {
            break;
        }
        dose = next_dose(dose, feedback);
    }
    best.Accepted = best.Quality.Score >= options.MinQuality;
    return best;
}

CaptureResult AutoCapture(Device& device, const AutoCaptureOptions& options)
{
    return detail::auto_capture(device, options, {{options.Stop}});
}

} // namespace VolarinHelper::Toolkit
