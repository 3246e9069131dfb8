// The capture toolkit: images, captures, quality, image files, waits and auto-capture. Waits run
// on a worker thread with a stop token, so that Ctrl-C in Python stops them at once.
#include "bindings.hpp"
#include "capture.hpp"
#include "convert.hpp"
#include "docstrings.hpp"
#include "serial_device.hpp"

#include <VolarinHelper/Toolkit.hpp>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace volarin_python {

namespace {

namespace tk = VolarinHelper::Toolkit;
using std::chrono::milliseconds;
using VolarinHelper::Device;

// A read-only (rows, columns) view of bytes that `owner` keeps alive.
py::array_t<std::uint8_t> view(const VolarinHelper::ByteArray& bytes, py::ssize_t rows, py::ssize_t columns,
                               py::handle owner)
{
    py::array_t<std::uint8_t> array({rows, columns}, {columns, py::ssize_t{1}}, bytes.data(), owner);
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

void bind_image(py::module_& module)
{
    module.attr("NOMINAL_RESOLUTION_PPI") = tk::NominalResolutionPpi;
    py::class_<tk::Image>(module, "Image",
                          python_doc(docs::Image, "immutable; pixels is a read-only (height, "
                                                  "width) uint8 array over the image's own bytes.")
                              .c_str())
        .def(py::init(&image_from_array), py::arg("pixels"), py::arg("resolution_ppi") = tk::NominalResolutionPpi,
             "An image of a copy of a (height, width) array of grey values, integers 0 to 255 (floats are "
             "refused).")
        .def_readonly("width", &tk::Image::Width, docs::Image_Width)
        .def_readonly("height", &tk::Image::Height, docs::Image_Height)
        .def_readonly("resolution_ppi", &tk::Image::ResolutionPpi, docs::Image_ResolutionPpi)
        .def_property_readonly(
            "pixels",
            [](py::handle self) {
                const auto& image = self.cast<const tk::Image&>();
                return view(image.Pixels, image.Height, image.Width, self);
            },
            docs::Image_Pixels)
        .def(
            "__eq__", [](const tk::Image& left, const tk::Image& right) { return left == right; }, py::is_operator())
        .def("__repr__", [](const tk::Image& image) {
            return "Image(width=" + std::to_string(image.Width) + ", height=" + std::to_string(image.Height) +
                   ", resolution_ppi=" + std::to_string(image.ResolutionPpi) + ")";
        });
    module.def(
        "make_image",
        [](VolarinHelper::Size size, const BytesArgument& pixels) {
            const auto bytes = pixels.required("pixels");
            return tk::MakeImage(size, VolarinHelper::ByteArray(bytes.begin(), bytes.end()));
        },
        py::arg("size"), py::arg("pixels"), python_doc(docs::MakeImage, "pixels is any bytes-like object.").c_str());
    module.def(
        "capture_image",
        [](SerialDevice& device, std::int32_t dose) {
            return device.serial([&] { return tk::CaptureImage(device, dose); });
        },
        py::arg("device"), py::arg("dose"), docs::CaptureImage, release_gil());
    module.def(
        "capture_dark_image",
        [](SerialDevice& device) { return device.serial([&] { return tk::CaptureDarkImage(device); }); },
        py::arg("device"), docs::CaptureDarkImage, release_gil());
    module.def(
        "capture_frame", [](SerialDevice& device) { return device.serial([&] { return tk::CaptureFrame(device); }); },
        py::arg("device"), docs::CaptureFrame, release_gil());
}

void bind_quality(py::module_& module)
{
    define_enum<tk::QualityFeedback>(
        module, "IntFlag", "QualityFeedback", docs::QualityFeedback,
        {{"NONE", tk::QualityFeedback::None, docs::QualityFeedback_None},
         {"NO_FINGER", tk::QualityFeedback::NoFinger, docs::QualityFeedback_NoFinger},
         {"OFF_CENTRE", tk::QualityFeedback::OffCentre, docs::QualityFeedback_OffCentre},
         {"PRESS_HARDER", tk::QualityFeedback::PressHarder, docs::QualityFeedback_PressHarder},
         {"TOO_DARK", tk::QualityFeedback::TooDark, docs::QualityFeedback_TooDark},
         {"TOO_LIGHT", tk::QualityFeedback::TooLight, docs::QualityFeedback_TooLight},
         {"SMUDGED", tk::QualityFeedback::Smudged, docs::QualityFeedback_Smudged},
         {"DRY", tk::QualityFeedback::Dry, docs::QualityFeedback_Dry},
         {"RIDGE_SPACING", tk::QualityFeedback::RidgeSpacing, docs::QualityFeedback_RidgeSpacing}});
    module.attr("ACCEPT_QUALITY") = tk::AcceptQuality;
    module.def("describe_feedback", &tk::DescribeFeedback, py::arg("feedback"), docs::DescribeFeedback);
    module.def("has_feedback", &tk::HasFeedback, py::arg("feedback"), py::arg("flags"), docs::HasFeedback);

    py::class_<tk::Quality>(module, "Quality",
                            python_doc(docs::Quality, "immutable; block_scores is a read-only (block_rows, "
                                                      "block_columns) uint8 array.")
                                .c_str())
        .def_readonly("score", &tk::Quality::Score, docs::Quality_Score)
        .def_readonly("feedback", &tk::Quality::Feedback, docs::Quality_Feedback)
        .def_readonly("contact_area", &tk::Quality::ContactArea, docs::Quality_ContactArea)
        .def_readonly("contact_area_mm2", &tk::Quality::ContactAreaMm2, docs::Quality_ContactAreaMm2)
        .def_readonly("minutiae_count", &tk::Quality::MinutiaeCount, docs::Quality_MinutiaeCount)
        .def_readonly("ridge_reliability", &tk::Quality::RidgeReliability, docs::Quality_RidgeReliability)
        .def_readonly("contrast", &tk::Quality::Contrast, docs::Quality_Contrast)
        .def_readonly("orientation_certainty", &tk::Quality::OrientationCertainty, docs::Quality_OrientationCertainty)
        .def_readonly("ridge_clarity", &tk::Quality::RidgeClarity, docs::Quality_RidgeClarity)
        .def_readonly("ridge_frequency", &tk::Quality::RidgeFrequency, docs::Quality_RidgeFrequency)
        .def_property_readonly(
            "block_scores",
            [](py::handle self) {
                const auto& quality = self.cast<const tk::Quality&>();
                return view(quality.BlockScores, quality.BlockRows, quality.BlockColumns, self);
            },
            docs::Quality_BlockScores)
        .def_readonly("block_size", &tk::Quality::BlockSize, docs::Quality_BlockSize)
        .def_readonly("block_columns", &tk::Quality::BlockColumns, docs::Quality_BlockColumns)
        .def_readonly("block_rows", &tk::Quality::BlockRows, docs::Quality_BlockRows)
        .def("__repr__", [](const tk::Quality& quality) {
            return "Quality(score=" + std::to_string(quality.Score) + ", feedback='" +
                   tk::DescribeFeedback(quality.Feedback) + "')";
        });
    module.def(
        "assess_quality",
        [](const py::object& image, const std::optional<tk::Template>& minutiae, std::optional<std::int32_t> ppi) {
            return with_image(image, ppi, [&minutiae](const tk::Image& converted) {
                return minutiae ? tk::AssessQuality(converted, *minutiae) : tk::AssessQuality(converted);
            });
        },
        py::arg("image"), py::arg("minutiae") = py::none(), py::kw_only(), py::arg("ppi") = py::none(),
        python_doc(docs::AssessQuality, image_note).c_str());
    module.def("quality_map", &tk::QualityMap, py::arg("quality"), py::arg("width"), py::arg("height"),
               docs::QualityMap, release_gil());
}

void bind_formats(py::module_& module)
{
    define_enum<tk::FingerPosition>(
        module, "IntEnum", "FingerPosition", docs::FingerPosition,
        {{"UNKNOWN", tk::FingerPosition::Unknown, docs::FingerPosition_Unknown},
         {"RIGHT_THUMB", tk::FingerPosition::RightThumb, docs::FingerPosition_RightThumb},
         {"RIGHT_INDEX", tk::FingerPosition::RightIndex, docs::FingerPosition_RightIndex},
         {"RIGHT_MIDDLE", tk::FingerPosition::RightMiddle, docs::FingerPosition_RightMiddle},
         {"RIGHT_RING", tk::FingerPosition::RightRing, docs::FingerPosition_RightRing},
         {"RIGHT_LITTLE", tk::FingerPosition::RightLittle, docs::FingerPosition_RightLittle},
         {"LEFT_THUMB", tk::FingerPosition::LeftThumb, docs::FingerPosition_LeftThumb},
         {"LEFT_INDEX", tk::FingerPosition::LeftIndex, docs::FingerPosition_LeftIndex},
         {"LEFT_MIDDLE", tk::FingerPosition::LeftMiddle, docs::FingerPosition_LeftMiddle},
         {"LEFT_RING", tk::FingerPosition::LeftRing, docs::FingerPosition_LeftRing},
         {"LEFT_LITTLE", tk::FingerPosition::LeftLittle, docs::FingerPosition_LeftLittle}});
    define_enum<tk::ImpressionType>(
        module, "IntEnum", "ImpressionType", docs::ImpressionType,
        {{"LIVE_SCAN_PLAIN", tk::ImpressionType::LiveScanPlain, docs::ImpressionType_LiveScanPlain},
         {"LIVE_SCAN_ROLLED", tk::ImpressionType::LiveScanRolled, docs::ImpressionType_LiveScanRolled},
         {"NON_LIVE_SCAN_PLAIN", tk::ImpressionType::NonLiveScanPlain, docs::ImpressionType_NonLiveScanPlain},
         {"NON_LIVE_SCAN_ROLLED", tk::ImpressionType::NonLiveScanRolled, docs::ImpressionType_NonLiveScanRolled}});
    define_enum<tk::IsoCompression>(
        module, "IntEnum", "IsoCompression", docs::IsoCompression,
        {{"UNCOMPRESSED", tk::IsoCompression::Uncompressed, docs::IsoCompression_Uncompressed},
         {"WSQ", tk::IsoCompression::Wsq, docs::IsoCompression_Wsq},
         {"PNG", tk::IsoCompression::Png, docs::IsoCompression_Png}});

    module.def(
        "encode_png",
        [](const py::object& image, std::optional<std::int32_t> ppi) {
            return with_image(image, ppi, [](const tk::Image& converted) { return Bytes{tk::EncodePng(converted)}; });
        },
        py::arg("image"), py::kw_only(), py::arg("ppi") = py::none(), python_doc(docs::EncodePng, image_note).c_str());
    module.def(
        "encode_pgm",
        [](const py::object& image, std::optional<std::int32_t> ppi) {
            return with_image(image, ppi, [](const tk::Image& converted) { return Bytes{tk::EncodePgm(converted)}; });
        },
        py::arg("image"), py::kw_only(), py::arg("ppi") = py::none(), python_doc(docs::EncodePgm, image_note).c_str());
    module.def(
        "encode_wsq",
        [](const py::object& image, double bit_rate, std::vector<std::string> comments,
           std::optional<std::int32_t> ppi) {
            return with_image(image, ppi, [&](const tk::Image& converted) {
                return Bytes{tk::EncodeWsq(converted, tk::WsqOptions{bit_rate, std::move(comments)})};
            });
        },
        py::arg("image"), py::kw_only(), py::arg("bit_rate") = tk::DefaultWsqBitRate,
        py::arg("comments") = std::vector<std::string>{}, py::arg("ppi") = py::none(),
        python_doc(
            docs::EncodeWsq,
            (std::string("the options are keyword arguments: bit_rate and comments (a list of str). ") + image_note)
                .c_str())
            .c_str());
    module.def(
        "encode_iso19794_4",
        [](const py::object& image, tk::FingerPosition position, tk::ImpressionType impression,
           tk::IsoCompression compression, std::optional<std::int32_t> quality, double wsq_bit_rate,
           std::optional<std::int32_t> ppi) {
            return with_image(image, ppi, [&](const tk::Image& converted) {
                return Bytes{tk::EncodeIso19794_4(
                    converted, tk::IsoRecordOptions{position, impression, compression, quality, wsq_bit_rate})};
            });
        },
        py::arg("image"), py::kw_only(), py::arg("position") = tk::FingerPosition::Unknown,
        py::arg("impression") = tk::ImpressionType::LiveScanPlain,
        py::arg("compression") = tk::IsoCompression::Uncompressed, py::arg("quality") = py::none(),
        py::arg("wsq_bit_rate") = tk::DefaultWsqBitRate, py::arg("ppi") = py::none(),
        python_doc(docs::EncodeIso19794_4,
                   (std::string("the record options are keyword arguments: position, impression, compression, "
                                "quality (0 to 100, None: assess_quality's score) and wsq_bit_rate. ") +
                    image_note)
                       .c_str())
            .c_str());
    module.def(
        "decode_image",
        [](const BytesArgument& data, std::int32_t maxSide, std::int64_t maxPixels) {
            const auto bytes = data.view();
            if (!bytes) {
                throw VolarinHelper::ArgumentNullException("data");
            }
            return tk::DecodeImage(*bytes, tk::DecodeOptions{maxSide, maxPixels});
        },
        py::arg("data"), py::kw_only(), py::arg("max_side") = tk::DecodeOptions::DefaultMaxSide,
        py::arg("max_pixels") = tk::DecodeOptions::DefaultMaxPixels,
        python_doc(docs::DecodeImage, "data is any bytes-like object; the DecodeOptions are the keyword arguments "
                                      "max_side (4096) and max_pixels (4096 * 4096).")
            .c_str(),
        release_gil());
}

constexpr const char* wait_note =
    "timeout and poll_interval are seconds (float); a timeout of None or infinity waits until the finger "
    "comes. Ctrl-C ends the wait at once with KeyboardInterrupt. The device is used from a worker thread "
    "meanwhile.";

template <bool (*Wait)(Device&, const tk::WaitOptions&)>
bool wait(SerialDevice& device, std::optional<double> timeout, double pollInterval)
{
    const tk::WaitOptions options{duration(timeout, "timeout"), duration(pollInterval, "poll_interval"), {}};
    return interruptible([&](std::stop_token stop) {
        tk::WaitOptions stoppable = options;
        stoppable.Stop = std::move(stop);
        return device.serial([&] { return Wait(device, stoppable); });
    });
}

void bind_waits(py::module_& module)
{
    module.def("wait_for_finger", &wait<&tk::WaitForFinger>, py::arg("device"), py::kw_only(),
               py::arg("timeout") = 10.0, py::arg("poll_interval") = 0.05,
               python_doc(docs::WaitForFinger, wait_note).c_str());
    module.def("wait_for_removal", &wait<&tk::WaitForRemoval>, py::arg("device"), py::kw_only(),
               py::arg("timeout") = 10.0, py::arg("poll_interval") = 0.05,
               python_doc(docs::WaitForRemoval, wait_note).c_str());

    py::class_<CaptureAttempt>(module, "CaptureAttempt", docs::CaptureAttempt)
        .def_readonly("image", &CaptureAttempt::image, docs::CaptureAttempt_Image)
        .def_readonly("quality", &CaptureAttempt::quality, docs::CaptureAttempt_Quality)
        .def_readonly("dose", &CaptureAttempt::dose, docs::CaptureAttempt_Dose)
        .def_readonly("attempt", &CaptureAttempt::attempt, docs::CaptureAttempt_Attempt);
    py::class_<tk::CaptureResult>(module, "CaptureResult", docs::CaptureResult)
        .def_readonly("image", &tk::CaptureResult::Image, docs::CaptureResult_Image)
        .def_readonly("quality", &tk::CaptureResult::Quality, docs::CaptureResult_Quality)
        .def_readonly("minutiae", &tk::CaptureResult::Minutiae, docs::CaptureResult_Minutiae)
        .def_readonly("dose", &tk::CaptureResult::Dose, docs::CaptureResult_Dose)
        .def_readonly("attempts", &tk::CaptureResult::Attempts, docs::CaptureResult_Attempts)
        .def_readonly("accepted", &tk::CaptureResult::Accepted, docs::CaptureResult_Accepted)
        .def("__repr__", [](py::handle self) {
            const auto& result = self.cast<const tk::CaptureResult&>();
            return "CaptureResult(accepted=" + std::string(result.Accepted ? "True" : "False") +
                   ", attempts=" + std::to_string(result.Attempts) + ", dose=" + std::to_string(result.Dose) +
                   ", quality=" + std::string(py::repr(self.attr("quality"))) +
                   ", image=" + std::string(py::repr(self.attr("image"))) + ")";
        });

    module.def(
        "auto_capture",
        [](SerialDevice& device, std::int32_t minQuality, std::int32_t maxAttempts, std::int32_t initialDose,
           std::optional<double> timeout, double pollInterval, const std::optional<py::function>& progress) {
            tk::AutoCaptureOptions options{minQuality,
                                           maxAttempts,
                                           initialDose,
                                           duration(timeout, "timeout"),
                                           duration(pollInterval, "poll_interval"),
                                           {},
                                           {}};
            if (progress) {
                // Runs on the worker thread; what the callable raises ends the capture and is raised.
                options.Progress = [&progress](const tk::CaptureAttempt& attempt) {
                    const py::gil_scoped_acquire acquired;
                    (*progress)(CaptureAttempt{attempt.Image, attempt.Quality, attempt.Dose, attempt.Attempt});
                };
            }
            return interruptible([&](std::stop_token stop) {
                options.Stop = std::move(stop);
                return device.serial([&] { return tk::AutoCapture(device, options); });
            });
        },
        py::arg("device"), py::kw_only(), py::arg("min_quality") = tk::AcceptQuality, py::arg("max_attempts") = 5,
        py::arg("initial_dose") = 4, py::arg("timeout") = 10.0, py::arg("poll_interval") = 0.05,
        py::arg("progress") = py::none(),
        python_doc(docs::AutoCapture, "the options are keyword arguments; progress, if given, is called with a "
                                      "CaptureAttempt after each attempt, and what it raises ends the capture. "
                                      "timeout and poll_interval are seconds; Ctrl-C ends the capture at once "
                                      "with KeyboardInterrupt.")
            .c_str());
}

} // namespace

tk::Image image_from_array(const py::handle& pixels, std::int32_t resolutionPpi)
{
    const py::array array = py::array::ensure(pixels);
    if (!array) {
        throw py::type_error("pixels must be a two-dimensional array of grey values");
    }
    if (array.ndim() != 2) {
        throw VolarinHelper::ArgumentException("pixels must be a two-dimensional array of rows", "pixels");
    }
    const char kind = array.dtype().kind();
    if (kind != 'u' && kind != 'i') {
        throw py::type_error("pixels must be integers 0 to 255, not " + std::string(py::str(array.dtype())));
    }
    if (array.size() > 0 &&
        (array.attr("min")().cast<long long>() < 0 || array.attr("max")().cast<long long>() > 255)) {
        throw VolarinHelper::ArgumentOutOfRangeException("pixels", "Grey values lie in 0..255.");
    }
    if (resolutionPpi <= 0) {
        throw VolarinHelper::ArgumentOutOfRangeException("resolution_ppi", "The resolution must be positive.");
    }
    const auto bytes = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(array);
    const auto* data = bytes.data();
    return tk::Image{static_cast<std::int32_t>(bytes.shape(1)), static_cast<std::int32_t>(bytes.shape(0)),
                     resolutionPpi, VolarinHelper::ByteArray(data, data + bytes.size())};
}

tk::Image image_argument(const py::object& image, std::optional<std::int32_t> ppi)
{
    if (!py::isinstance<tk::Image>(image)) {
        if (!py::isinstance<py::array>(image)) {
            throw py::type_error("image must be an Image or a two-dimensional uint8 array, not " +
                                 std::string(py::str(py::type::of(image).attr("__name__"))));
        }
        return image_from_array(image, ppi.value_or(tk::NominalResolutionPpi));
    }
    tk::Image converted = image.cast<tk::Image>();
    if (ppi && *ppi != converted.ResolutionPpi) {
        const std::string warning = "the image states " + std::to_string(converted.ResolutionPpi) +
                                    " ppi; ppi=" + std::to_string(*ppi) + " is used";
        if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
        converted.ResolutionPpi = *ppi;
    }
    return converted;
}

const char* const image_note =
    "image is an Image or a two-dimensional uint8 array such as a capture (device.get_image(4)); ppi is the "
    "resolution of an array (500 when not given) and overrides an Image's own, with a UserWarning when they "
    "differ.";

void bind_toolkit(py::module_& module)
{
    bind_image(module);
    bind_quality(module);
    bind_formats(module);
    bind_waits(module);
}

} // namespace volarin_python
