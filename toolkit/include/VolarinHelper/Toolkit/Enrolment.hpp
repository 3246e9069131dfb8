// Enrolling a finger on a scanner from several captures, then verifying and identifying it.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace VolarinHelper::Toolkit {

/// @brief An enrolment ran out of retries: too many captures were refused.
class VOLARINHELPER_TOOLKIT_API EnrolmentFailedException : public Exception {
public:
    /// @brief With this message.
    /// @param message The message text.
    explicit EnrolmentFailedException(std::string message);
};

/// @brief A device that one thread enrols, verifies or identifies on while another may dispose it.
///
/// A Device is used from one thread at a time. Enrol(), Verify() and Identify() on a SharedDevice
/// hold its lock for each step (a wait for the finger or its removal, an auto-capture), and
/// Dispose() asks them to stop before it takes the lock: the step in progress ends within one
/// poll interval or one capture, the operation ends with OperationCanceledException, and the
/// device is disposed only then, so that no call reaches a closed handle.
class VOLARINHELPER_TOOLKIT_API SharedDevice {
public:
    /// @brief Shares a device, which must outlive this object.
    /// @param device An open device.
    explicit SharedDevice(Device& device) noexcept;
    SharedDevice(const SharedDevice&) = delete;
    SharedDevice& operator=(const SharedDevice&) = delete;

    /// @brief Stops the operation running on the device, waits for its step to end, then
    ///        disposes the device.
    ///
    /// Safe from any thread but the operation's own progress callbacks, which run inside a step
    /// (the step would wait for itself); a second call does nothing more. Operations started
    /// afterwards end at once with OperationCanceledException.
    void Dispose();

    /// @brief The device, for calls made while no operation runs on it.
    /// @return The device shared.
    [[nodiscard]] Device& get_Device() noexcept;

private:
    friend class SharedDeviceAccess; // the operations reach the lock and the disposal token
    Device& m_device;
    std::mutex m_lock;
    std::stop_source m_disposing;
};

/// @brief What an enrolment is doing, as its progress callback hears it.
enum class EnrolStage : std::uint8_t {
    Capture,  ///< Waiting for the finger and capturing it.
    Quality,  ///< One auto-capture attempt was assessed (the progress record's Attempt says how).
    Lift,     ///< Waiting for the finger to leave the scanner before the next capture.
    Refused,  ///< The capture was refused (the progress record's Refusal says why); another is asked for.
    Accepted, ///< The capture was accepted.
};

/// @brief Why an enrolment refused a capture.
enum class EnrolRefusal : std::uint8_t {
    None,       ///< Not refused.
    LowQuality, ///< The best attempt stayed under the minimum quality.
    Mismatch,   ///< It does not match an accepted capture: another finger, or one rolled.
};

/// @brief One stage as the progress callback sees it; the references live for the callback's call.
struct EnrolProgress {
    EnrolStage Stage = EnrolStage::Capture;    ///< What happens.
    std::int32_t Capture = 1;                  ///< The capture it concerns, from 1 to Captures.
    std::int32_t Captures = 1;                 ///< How many captures the enrolment takes.
    std::int32_t RetriesLeft = 0;              ///< How many more refusals it allows.
    EnrolRefusal Refusal = EnrolRefusal::None; ///< With Refused: why.
    double Score = 0;                          ///< With Accepted or Refused after the first
                                               ///< capture: its lowest score against those before.
    const CaptureAttempt* Attempt = nullptr;   ///< With Quality: the attempt; null otherwise.
    const Template* Minutiae = nullptr;        ///< With Accepted or Refused (Mismatch): the capture's template.
};

/// @brief How Enrol() enrols.
struct EnrolOptions {
    /// The captures to accept, 1 or more.
    std::int32_t Captures = 3;
    /// The refused captures allowed over the whole enrolment, 0 or more.
    std::int32_t MaxRetries = 3;
    /// The false-match rate at which each capture must match every one accepted before it,
    /// #LeastFalseMatchRate to #GreatestFalseMatchRate.
    double FalseMatchRate = DefaultFalseMatchRate;
    /// Whether the result keeps the accepted captures' images.
    bool KeepImages = false;
    /// How each capture is made; its Timeout also bounds each wait for the finger to lift. Its
    /// Stop and Progress are honoured beside those below.
    AutoCaptureOptions Capture;
    /// A stop request ends the enrolment with OperationCanceledException.
    std::stop_token Stop;
    /// Called on the calling thread at each stage; may be empty.
    std::function<void(const EnrolProgress&)> Progress;
};

/// @brief What Enrol() returns: one finger's accepted captures.
struct Enrolment {
    std::vector<Template> Templates; ///< The accepted captures' templates, in capture order.
    std::vector<Image> Images;       ///< Their images when EnrolOptions::KeepImages asked; else empty.
    std::int32_t Refused = 0;        ///< How many captures were refused on the way.
};

/// @brief Enrols one finger: captures it EnrolOptions::Captures times through AutoCapture(),
///        waiting for it to lift (WaitForRemoval()) between captures.
///
/// A capture whose best attempt stays under the minimum quality, or which does not match every
/// capture accepted before it at EnrolOptions::FalseMatchRate (Compare() against
/// ThresholdForFalseMatchRate()), is refused and another is asked for, until
/// EnrolOptions::MaxRetries refusals have been made.
/// @param device An open device, used from the calling thread alone.
/// @param options The captures, the retries, the rate, the capture options and the callback.
/// @return The accepted captures.
/// @throws ArgumentOutOfRangeException an option out of range (its name as parameter name).
/// @throws EnrolmentFailedException one refusal more than EnrolOptions::MaxRetries.
/// @throws TimeoutException no finger came, or it did not lift, within the capture's timeout.
/// @throws OperationCanceledException a stop was asked for.
/// @throws VolarinException, InvalidOperationException, ObjectDisposedException what the device
///         throws.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Enrolment Enrol(Device& device, const EnrolOptions& options = {});

/// @brief Enrol() on a device that another thread may dispose (see SharedDevice).
/// @param device The shared device.
/// @param options As Enrol(Device&, const EnrolOptions&) takes them.
/// @return The accepted captures.
/// @throws OperationCanceledException a stop was asked for or the device was disposed; and what
///         Enrol(Device&, const EnrolOptions&) throws.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Enrolment Enrol(SharedDevice& device, const EnrolOptions& options = {});

/// @brief How Verify() and Identify() capture and decide.
struct RecognitionOptions {
    /// The false-match rate that decides a match, #LeastFalseMatchRate to #GreatestFalseMatchRate.
    double FalseMatchRate = DefaultFalseMatchRate;
    /// How the probe is captured; its Stop is honoured.
    AutoCaptureOptions Capture;
};

/// @brief What Verify() returns.
struct Verification {
    bool Match = false;   ///< Whether Score reached Threshold.
    double Score = 0;     ///< The probe's best score against the enrolment's templates.
    double Threshold = 0; ///< The threshold for the chosen false-match rate.
    Image Probe;          ///< The captured image.
    Template Minutiae;    ///< Its template.
};

/// @brief What Identify() returns.
struct Identification {
    std::vector<Candidate> Candidates; ///< The names that match, the best first.
    double Threshold = 0;              ///< The threshold for the chosen false-match rate.
    Image Probe;                       ///< The captured image.
    Template Minutiae;                 ///< Its template.
};

/// @brief Captures once through AutoCapture() and compares the capture with an enrolment.
/// @param device An open device.
/// @param enrolment The enrolled finger.
/// @param options The rate and the capture options.
/// @return The decision, with the score and the capture.
/// @throws ArgumentException the enrolment holds no template (parameter name "enrolment").
/// @throws ArgumentOutOfRangeException an option out of range.
/// @throws TimeoutException, OperationCanceledException, VolarinException,
///         InvalidOperationException, ObjectDisposedException as AutoCapture() does.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Verification Verify(Device& device, const Enrolment& enrolment,
                                                            const RecognitionOptions& options = {});

/// @brief Verify() on a device that another thread may dispose (see SharedDevice).
/// @param device The shared device.
/// @param enrolment The enrolled finger.
/// @param options The rate and the capture options.
/// @return The decision, with the score and the capture.
/// @throws OperationCanceledException the device was disposed; and what Verify() throws.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Verification Verify(SharedDevice& device, const Enrolment& enrolment,
                                                            const RecognitionOptions& options = {});

/// @brief Captures once through AutoCapture() and searches a gallery for the capture.
/// @param device An open device.
/// @param gallery The names to search.
/// @param options The rate and the capture options.
/// @return The names that match, the best first, with the capture.
/// @throws ArgumentOutOfRangeException an option out of range.
/// @throws TimeoutException, OperationCanceledException, VolarinException,
///         InvalidOperationException, ObjectDisposedException as AutoCapture() does.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Identification Identify(Device& device, const Gallery& gallery,
                                                                const RecognitionOptions& options = {});

/// @brief Identify() on a device that another thread may dispose (see SharedDevice).
/// @param device The shared device.
/// @param gallery The names to search.
/// @param options The rate and the capture options.
/// @return The names that match, the best first, with the capture.
/// @throws OperationCanceledException the device was disposed; and what Identify() throws.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Identification Identify(SharedDevice& device, const Gallery& gallery,
                                                                const RecognitionOptions& options = {});

} // namespace VolarinHelper::Toolkit
