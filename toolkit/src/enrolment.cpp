#include <VolarinHelper/Toolkit/Enrolment.hpp>

#include "wait_loop.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace VolarinHelper::Toolkit {

EnrolmentFailedException::EnrolmentFailedException(std::string message) : Exception(std::move(message)) {}

SharedDevice::SharedDevice(Device& device) noexcept : m_device(device) {}

void SharedDevice::Dispose()
{
    // Stop first, so that a wait in progress gives the lock back within one poll interval.
    m_disposing.request_stop();
    const std::scoped_lock held(m_lock);
    m_device.Dispose();
}

Device& SharedDevice::get_Device() noexcept
{
    return m_device;
}

// Hands the operations the shared device's lock and disposal token.
class SharedDeviceAccess {
public:
    static std::mutex& lock(SharedDevice& device) { return device.m_lock; }
    static std::stop_token disposing(const SharedDevice& device) { return device.m_disposing.get_token(); }
};

namespace {

// Runs an operation's steps on the device, each under the shared device's lock where there is
// one, and ends it with OperationCanceledException once the caller stops it or the device is
// being disposed; no step starts after that, so none reaches a disposed device.
class Steps {
public:
    // On a device that this thread alone uses.
    Steps(Device& device, const std::stop_token& stop, const std::stop_token& capture_stop)
        : Steps(device, nullptr, {}, stop, capture_stop)
    {
    }
    Steps(SharedDevice& device, const std::stop_token& stop, const std::stop_token& capture_stop)
        : Steps(device.get_Device(), &SharedDeviceAccess::lock(device), SharedDeviceAccess::disposing(device), stop,
                capture_stop)
    {
    }
    template <typename Step>
    auto run(Step&& step)
    {
        std::unique_lock<std::mutex> held;
        if (m_lock != nullptr) {
            held = std::unique_lock(*m_lock);
        }
        m_stop.throw_if_requested();
        return std::forward<Step>(step)(m_device);
    }

    // Polls the scanner until the finger has left it.
    void wait_for_removal(const AutoCaptureOptions& capture)
    {
        if (!run([&](Device& device) {
                return detail::poll_finger(device, false, capture.Timeout, capture.PollInterval, m_stop);
            })) {
            throw TimeoutException("The finger was not lifted from the scanner in time.");
        }
    }

    // One auto-capture, its attempts passed to `on_attempt` as well as the caller's callback.
    CaptureResult capture(const AutoCaptureOptions& capture,
                          const std::function<void(const CaptureAttempt&)>& on_attempt = {})
    {
        AutoCaptureOptions options = capture;
        options.Progress = [&capture, &on_attempt](const CaptureAttempt& attempt) {
            if (capture.Progress) {
                capture.Progress(attempt);
            }
            if (on_attempt) {
                on_attempt(attempt);
            }
        };
        return run([&](Device& device) { return detail::auto_capture(device, options, m_stop); });
    }

private:
    Steps(Device& device, std::mutex* lock, const std::stop_token& disposing, const std::stop_token& stop,
          const std::stop_token& capture_stop)
        : m_device(device), m_lock(lock), m_stop{{disposing, stop, capture_stop}}
    {
    }

    Device& m_device;
    std::mutex* m_lock;
    detail::AnyStop m_stop;
};

double threshold_for(double false_match_rate)
{
    if (!(false_match_rate >= LeastFalseMatchRate && false_match_rate <= GreatestFalseMatchRate)) {
        throw ArgumentOutOfRangeException("FalseMatchRate", "The false-match rate must lie in 0.0001..0.01.");
    }
    return ThresholdForFalseMatchRate(false_match_rate);
}

void check_options(const EnrolOptions& options)
{
    if (options.Captures < 1) {
        throw ArgumentOutOfRangeException("Captures", "At least one capture is needed.");
    }
    if (options.MaxRetries < 0) {
        throw ArgumentOutOfRangeException("MaxRetries", "The retries must not be negative.");
    }
}

// The capture's lowest score against the accepted ones; 1 for the first, which has none.
double lowest_score(const Template& capture, const std::vector<Template>& accepted)
{
    double lowest = 1;
    for (const Template& earlier : accepted) {
        lowest = std::min(lowest, Compare(capture, earlier));
    }
    return lowest;
}

Enrolment enrol(Steps& steps, const EnrolOptions& options)
{
    check_options(options);
    const double threshold = threshold_for(options.FalseMatchRate);
    Enrolment enrolment;
    std::int32_t retries_left = options.MaxRetries;
    const auto report = [&](EnrolStage stage, EnrolProgress progress = {}) {
        if (options.Progress) {
            progress.Stage = stage;
            progress.Capture = static_cast<std::int32_t>(enrolment.Templates.size()) + 1;
            progress.Captures = options.Captures;
            progress.RetriesLeft = retries_left;
            options.Progress(progress);
        }
    };
    for (bool first = true; std::cmp_less(enrolment.Templates.size(), options.Captures); first = false) {
        if (!first) {
            report(EnrolStage::Lift);
            steps.wait_for_removal(options.Capture);
        }
        report(EnrolStage::Capture);
        CaptureResult capture = steps.capture(options.Capture, [&report](const CaptureAttempt& attempt) {
            report(EnrolStage::Quality, EnrolProgress{.Attempt = &attempt});
        });
        EnrolProgress verdict;
        std::optional<Template> minutiae;
        if (!capture.Accepted) {
            verdict.Refusal = EnrolRefusal::LowQuality;
        } else {
            minutiae = std::move(capture.Minutiae);
            verdict.Minutiae = &*minutiae;
            verdict.Score = enrolment.Templates.empty() ? 0 : lowest_score(*minutiae, enrolment.Templates);
            if (!enrolment.Templates.empty() && verdict.Score < threshold) {
                verdict.Refusal = EnrolRefusal::Mismatch;
            }
        }
        if (verdict.Refusal != EnrolRefusal::None) {
            ++enrolment.Refused;
            const bool exhausted = retries_left == 0;
            retries_left = std::max(retries_left - 1, 0);
            report(EnrolStage::Refused, verdict);
            if (exhausted) {
                throw EnrolmentFailedException("The enrolment refused " + std::to_string(enrolment.Refused) +
                                               " captures, more than the " + std::to_string(options.MaxRetries) +
                                               " retries allowed.");
            }
            continue;
        }
        report(EnrolStage::Accepted, verdict);
        enrolment.Templates.push_back(std::move(*minutiae));
        if (options.KeepImages) {
            enrolment.Images.push_back(std::move(capture.Image));
        }
    }
    return enrolment;
}

Verification verify(Steps& steps, const Enrolment& enrolment, const RecognitionOptions& options)
{
    if (enrolment.Templates.empty()) {
        throw ArgumentException("The enrolment holds no template.", "enrolment");
    }
    Verification verification;
    verification.Threshold = threshold_for(options.FalseMatchRate);
    CaptureResult capture = steps.capture(options.Capture);
    verification.Probe = std::move(capture.Image);
    verification.Minutiae = std::move(capture.Minutiae);
    for (const Template& view : enrolment.Templates) {
        verification.Score = std::max(verification.Score, Compare(verification.Minutiae, view));
    }
    verification.Match = verification.Score >= verification.Threshold;
    return verification;
}

Identification identify(Steps& steps, const Gallery& gallery, const RecognitionOptions& options)
{
    Identification identification;
    identification.Threshold = threshold_for(options.FalseMatchRate);
    CaptureResult capture = steps.capture(options.Capture);
    identification.Probe = std::move(capture.Image);
    identification.Minutiae = std::move(capture.Minutiae);
    identification.Candidates = gallery.Identify(identification.Minutiae, identification.Threshold);
    return identification;
}

} // namespace

Enrolment Enrol(Device& device, const EnrolOptions& options)
{
    Steps steps(device, options.Stop, options.Capture.Stop);
    return enrol(steps, options);
}

Enrolment Enrol(SharedDevice& device, const EnrolOptions& options)
{
    Steps steps(device, options.Stop, options.Capture.Stop);
    return enrol(steps, options);
}

Verification Verify(Device& device, const Enrolment& enrolment, const RecognitionOptions& options)
{
    Steps steps(device, {}, options.Capture.Stop);
    return verify(steps, enrolment, options);
}

Verification Verify(SharedDevice& device, const Enrolment& enrolment, const RecognitionOptions& options)
{
    Steps steps(device, {}, options.Capture.Stop);
    return verify(steps, enrolment, options);
}

Identification Identify(Device& device, const Gallery& gallery, const RecognitionOptions& options)
{
    Steps steps(device, {}, options.Capture.Stop);
    return identify(steps, gallery, options);
}

Identification Identify(SharedDevice& device, const Gallery& gallery, const RecognitionOptions& options)
{
    Steps steps(device, {}, options.Capture.Stop);
    return identify(steps, gallery, options);
}

} // namespace VolarinHelper::Toolkit
