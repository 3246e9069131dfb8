// Enrolment, verification and identification on a device, on a worker thread that Ctrl-C stops,
// with the stages handed to a progress callable.
#include "bindings.hpp"
#include "capture.hpp"
#include "convert.hpp"
#include "docstrings.hpp"
#include "serial_device.hpp"

#include <VolarinHelper/Toolkit/Enrolment.hpp>

#include <pybind11/stl.h>

#include <optional>
#include <utility>
#include <vector>

namespace volarin_python {

namespace {

namespace tk = VolarinHelper::Toolkit;
using VolarinHelper::Device;

// One stage as the progress callable sees it: copies, as the C++ references end with the call.
struct EnrolProgress {
    tk::EnrolStage stage;
    std::int32_t capture;
    std::int32_t captures;
    std::int32_t retries_left;
    tk::EnrolRefusal refusal;
    double score;
    std::optional<CaptureAttempt> attempt;
    std::optional<tk::Template> minutiae;
};

EnrolProgress copy_of(const tk::EnrolProgress& progress)
{
    EnrolProgress copy{progress.Stage,   progress.Capture, progress.Captures, progress.RetriesLeft,
                       progress.Refusal, progress.Score,   std::nullopt,      std::nullopt};
    if (progress.Attempt != nullptr) {
        const tk::CaptureAttempt& attempt = *progress.Attempt;
        copy.attempt = CaptureAttempt{attempt.Image, attempt.Quality, attempt.Dose, attempt.Attempt};
    }
    if (progress.Minutiae != nullptr) {
        copy.minutiae = *progress.Minutiae;
    }
    return copy;
}

tk::AutoCaptureOptions capture_options(std::int32_t minQuality, std::int32_t maxAttempts, std::int32_t initialDose,
                                       const std::optional<double>& timeout, double pollInterval)
{
    return {minQuality, maxAttempts, initialDose, duration(timeout, "timeout"), duration(pollInterval, "poll_interval"),
            {},         {}};
}

constexpr const char* capture_note =
    "min_quality, max_attempts, initial_dose, timeout and poll_interval are AutoCapture's options (seconds "
    "for the last two; timeout None waits on); Ctrl-C ends the call at once with KeyboardInterrupt.";

void bind_types(py::module_& module)
{
    define_enum<tk::EnrolStage>(module, "IntEnum", "EnrolStage", docs::EnrolStage,
                                {{"CAPTURE", tk::EnrolStage::Capture, docs::EnrolStage_Capture},
                                 {"QUALITY", tk::EnrolStage::Quality, docs::EnrolStage_Quality},
                                 {"LIFT", tk::EnrolStage::Lift, docs::EnrolStage_Lift},
                                 {"REFUSED", tk::EnrolStage::Refused, docs::EnrolStage_Refused},
                                 {"ACCEPTED", tk::EnrolStage::Accepted, docs::EnrolStage_Accepted}});
    define_enum<tk::EnrolRefusal>(module, "IntEnum", "EnrolRefusal", docs::EnrolRefusal,
                                  {{"NONE", tk::EnrolRefusal::None, docs::EnrolRefusal_None},
                                   {"LOW_QUALITY", tk::EnrolRefusal::LowQuality, docs::EnrolRefusal_LowQuality},
                                   {"MISMATCH", tk::EnrolRefusal::Mismatch, docs::EnrolRefusal_Mismatch}});

    py::class_<EnrolProgress>(module, "EnrolProgress", python_doc(docs::EnrolProgress, "immutable copies.").c_str())
        .def_readonly("stage", &EnrolProgress::stage, docs::EnrolProgress_Stage)
        .def_readonly("capture", &EnrolProgress::capture, docs::EnrolProgress_Capture)
        .def_readonly("captures", &EnrolProgress::captures, docs::EnrolProgress_Captures)
        .def_readonly("retries_left", &EnrolProgress::retries_left, docs::EnrolProgress_RetriesLeft)
        .def_readonly("refusal", &EnrolProgress::refusal, docs::EnrolProgress_Refusal)
        .def_readonly("score", &EnrolProgress::score, docs::EnrolProgress_Score)
        .def_readonly("attempt", &EnrolProgress::attempt, docs::EnrolProgress_Attempt)
        .def_readonly("minutiae", &EnrolProgress::minutiae, docs::EnrolProgress_Minutiae);

    py::class_<tk::Enrolment>(module, "Enrolment",
                              python_doc(docs::Enrolment, "Enrolment(templates) makes one from saved templates, "
                                                          "a gallery's views say.")
                                  .c_str())
        .def(py::init([](std::vector<tk::Template> templates) {
                 return tk::Enrolment{std::move(templates), {}, 0};
             }),
             py::arg("templates"))
        .def_readonly("templates", &tk::Enrolment::Templates, docs::Enrolment_Templates)
        .def_readonly("images", &tk::Enrolment::Images, docs::Enrolment_Images)
        .def_readonly("refused", &tk::Enrolment::Refused, docs::Enrolment_Refused);

    py::class_<tk::Verification>(module, "Verification", docs::Verification)
        .def_readonly("match", &tk::Verification::Match, docs::Verification_Match)
        .def_readonly("score", &tk::Verification::Score, docs::Verification_Score)
        .def_readonly("threshold", &tk::Verification::Threshold, docs::Verification_Threshold)
        .def_readonly("probe", &tk::Verification::Probe, docs::Verification_Probe)
        .def_readonly("minutiae", &tk::Verification::Minutiae, docs::Verification_Minutiae);

    py::class_<tk::Identification>(module, "Identification", docs::Identification)
        .def_readonly("candidates", &tk::Identification::Candidates, docs::Identification_Candidates)
        .def_readonly("threshold", &tk::Identification::Threshold, docs::Identification_Threshold)
        .def_readonly("probe", &tk::Identification::Probe, docs::Identification_Probe)
        .def_readonly("minutiae", &tk::Identification::Minutiae, docs::Identification_Minutiae);
}

// verify and identify: one capture on the worker thread, decided at the rate, against `Subject`.
template <typename Subject, typename Result,
          Result (*Recognise)(Device&, const Subject&, const tk::RecognitionOptions&)>
void def_recognition(py::module_& module, const char* name, const char* subject, const char* doc)
{
    module.def(
        name,
        [](SerialDevice& device, const Subject& against, double falseMatchRate, std::int32_t minQuality,
           std::int32_t maxAttempts, std::int32_t initialDose, std::optional<double> timeout, double pollInterval) {
            tk::RecognitionOptions options{
                falseMatchRate, capture_options(minQuality, maxAttempts, initialDose, timeout, pollInterval)};
            return interruptible([&](std::stop_token stop) {
                options.Capture.Stop = std::move(stop);
                return device.serial([&] { return Recognise(device, against, options); });
            });
        },
        py::arg("device"), py::arg(subject), py::kw_only(), py::arg("false_match_rate") = tk::DefaultFalseMatchRate,
        py::arg("min_quality") = tk::AcceptQuality, py::arg("max_attempts") = 5, py::arg("initial_dose") = 4,
        py::arg("timeout") = 10.0, py::arg("poll_interval") = 0.05, python_doc(doc, capture_note).c_str());
}

} // namespace

void bind_enrolment(py::module_& module)
{
    bind_types(module);
    module.def(
        "enrol",
        [](SerialDevice& device, std::int32_t captures, std::int32_t maxRetries, double falseMatchRate, bool keepImages,
           const std::optional<py::function>& progress, std::int32_t minQuality, std::int32_t maxAttempts,
           std::int32_t initialDose, std::optional<double> timeout, double pollInterval) {
            tk::EnrolOptions options;
            options.Captures = captures;
            options.MaxRetries = maxRetries;
            options.FalseMatchRate = falseMatchRate;
            options.KeepImages = keepImages;
            options.Capture = capture_options(minQuality, maxAttempts, initialDose, timeout, pollInterval);
            if (progress) {
                // Runs on the worker thread; what the callable raises ends the enrolment and is raised.
                options.Progress = [&progress](const tk::EnrolProgress& stage) {
                    const py::gil_scoped_acquire acquired;
                    (*progress)(copy_of(stage));
                };
            }
            return interruptible([&](std::stop_token stop) {
                options.Stop = std::move(stop);
                return device.serial([&] { return tk::Enrol(device, options); });
            });
        },
        py::arg("device"), py::kw_only(), py::arg("captures") = 3, py::arg("max_retries") = 3,
        py::arg("false_match_rate") = tk::DefaultFalseMatchRate, py::arg("keep_images") = false,
        py::arg("progress") = py::none(), py::arg("min_quality") = tk::AcceptQuality, py::arg("max_attempts") = 5,
        py::arg("initial_dose") = 4, py::arg("timeout") = 10.0, py::arg("poll_interval") = 0.05,
        python_doc(docs::Enrol, (std::string("the options are keyword arguments; progress, if given, is called with an "
                                             "EnrolProgress at each stage, and what it raises ends the enrolment. ") +
                                 capture_note)
                                    .c_str())
            .c_str());

    def_recognition<tk::Enrolment, tk::Verification, &tk::Verify>(module, "verify", "enrolment", docs::Verify);
    def_recognition<tk::Gallery, tk::Identification, &tk::Identify>(module, "identify", "gallery", docs::Identify);
}

} // namespace volarin_python
