// Minutiae and templates: extraction, the minutiae records and drawing. Minutiae travel as NumPy
// structured arrays of MINUTIA_DTYPE, templates as Template objects and records as bytes.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"

#include <VolarinHelper/Toolkit/Drawing.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace volarin_python {

namespace {

namespace tk = VolarinHelper::Toolkit;

constexpr std::array<const char*, 5> minutia_fields{"x", "y", "angle", "type", "quality"};

// MINUTIA_DTYPE, made when the module loads: the fields packed, in the machine's byte order.
py::handle minutia_dtype;

py::dtype make_minutia_dtype()
{
    py::list fields;
    for (const auto& [name, type] :
         {std::pair{"x", "u2"}, {"y", "u2"}, {"angle", "f4"}, {"type", "u1"}, {"quality", "u1"}}) {
        fields.append(py::make_tuple(name, type));
    }
    return py::dtype::from_args(fields);
}

template <typename Value>
void put(std::uint8_t*& at, Value value)
{
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

// A read-only array of MINUTIA_DTYPE, a copy of the minutiae.
py::array minutiae_array(const std::vector<tk::Minutia>& minutiae)
{
    py::array array(py::reinterpret_borrow<py::dtype>(minutia_dtype),
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(minutiae.size())});
    auto* at = static_cast<std::uint8_t*>(array.mutable_data());
    for (const tk::Minutia& minutia : minutiae) {
        put(at, static_cast<std::uint16_t>(minutia.X));
        put(at, static_cast<std::uint16_t>(minutia.Y));
        put(at, static_cast<float>(minutia.Angle));
        put(at, static_cast<std::uint8_t>(minutia.Type));
        put(at, static_cast<std::uint8_t>(minutia.Quality));
    }
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

template <typename Number>
using Field = py::array_t<Number, py::array::c_style | py::array::forcecast>;

// One field of the minutiae as whole numbers, each within the field's type.
Field<std::int64_t> field_of(const py::array& minutiae, const char* name, std::int64_t most)
{
    Field<std::int64_t> values(py::object(minutiae[py::str(name)]));
    for (py::ssize_t i = 0; i < values.size(); ++i) {
        if (values.at(i) < 0 || values.at(i) > most) {
            throw VolarinHelper::ArgumentOutOfRangeException(
                "minutiae", "minutia " + std::to_string(i) + " has the " + name + " " + std::to_string(values.at(i)) +
                                ", not 0 to " + std::to_string(most) + ".");
        }
    }
    return values;
}

// Minutiae from any one-dimensional structured array (or what numpy.asarray makes one of) with
// the fields of MINUTIA_DTYPE, whatever their types.
std::vector<tk::Minutia> minutiae_of(const py::object& source)
{
    if (source.is_none()) {
        return {};
    }
    const auto array = py::array::ensure(source);
    const py::object names = array ? py::object(array.dtype().attr("names")) : py::object(py::none());
    bool fields = !names.is_none();
    for (const char* name : minutia_fields) {
        fields = fields && names.contains(name);
    }
    if (!fields || array.ndim() != 1) {
        throw VolarinHelper::ArgumentException(
            "minutiae must be a one-dimensional structured array with the fields x, y, angle, type and quality",
            "minutiae");
    }
    const auto x = field_of(array, "x", std::numeric_limits<std::uint16_t>::max());
    const auto y = field_of(array, "y", std::numeric_limits<std::uint16_t>::max());
    const auto type = field_of(array, "type", std::numeric_limits<std::uint8_t>::max());
    const auto quality = field_of(array, "quality", std::numeric_limits<std::uint8_t>::max());
    // Angles are checked where they are used: EncodeTemplate() refuses one that is not finite.
    const Field<double> angle(py::object(array[py::str("angle")]));
    std::vector<tk::Minutia> minutiae(static_cast<std::size_t>(array.size()));
    for (py::ssize_t i = 0; i < array.size(); ++i) {
        minutiae[static_cast<std::size_t>(i)] =
            tk::Minutia{static_cast<std::int32_t>(x.at(i)), static_cast<std::int32_t>(y.at(i)), angle.at(i),
                        static_cast<tk::MinutiaType>(type.at(i)), static_cast<std::int32_t>(quality.at(i))};
    }
    return minutiae;
}

void bind_template(py::module_& module)
{
    define_enum<tk::MinutiaType>(module, "IntEnum", "MinutiaType", docs::MinutiaType,
                                 {{"OTHER", tk::MinutiaType::Other, docs::MinutiaType_Other},
                                  {"ENDING", tk::MinutiaType::Ending, docs::MinutiaType_Ending},
                                  {"BIFURCATION", tk::MinutiaType::Bifurcation, docs::MinutiaType_Bifurcation}});
    define_enum<tk::TemplateFormat>(module, "IntEnum", "TemplateFormat", docs::TemplateFormat,
                                    {{"ISO19794_2", tk::TemplateFormat::Iso19794_2, docs::TemplateFormat_Iso19794_2},
                                     {"ANSI378", tk::TemplateFormat::Ansi378, docs::TemplateFormat_Ansi378}});
    py::dtype dtype = make_minutia_dtype();
    module.attr("MINUTIA_DTYPE") = dtype;
    minutia_dtype = dtype.release();
    module.attr("MAX_TEMPLATE_MINUTIAE") = tk::MaxTemplateMinutiae;
    module.attr("LEAST_MINUTIAE_RESOLUTION_PPI") = tk::LeastMinutiaeResolutionPpi;
    module.attr("GREATEST_MINUTIAE_RESOLUTION_PPI") = tk::GreatestMinutiaeResolutionPpi;

    py::class_<tk::Template>(
        module, "Template",
        python_doc(docs::Template,
                   "immutable; minutiae is a read-only structured array of MINUTIA_DTYPE: x and y (uint16, "
                   "pixels), angle (float32, degrees counter-clockwise as the image is seen), type (uint8, "
                   "MinutiaType: 1 ending, 2 bifurcation) and quality (uint8, 0 to 100).")
            .c_str())
        .def(
            py::init([](std::int32_t width, std::int32_t height, const py::object& minutiae, std::int32_t resolutionPpi,
                        tk::FingerPosition position, tk::ImpressionType impression, std::int32_t quality) {
                return tk::Template{width, height, resolutionPpi, position, impression, quality, minutiae_of(minutiae)};
            }),
            py::arg("width"), py::arg("height"), py::arg("minutiae") = py::none(), py::kw_only(),
            py::arg("resolution_ppi") = tk::NominalResolutionPpi, py::arg("position") = tk::FingerPosition::Unknown,
            py::arg("impression") = tk::ImpressionType::LiveScanPlain, py::arg("quality") = 0,
            "A template of a copy of the minutiae, a structured array with the fields of MINUTIA_DTYPE (None: "
            "none).")
        .def_readonly("width", &tk::Template::Width, docs::Template_Width)
        .def_readonly("height", &tk::Template::Height, docs::Template_Height)
        .def_readonly("resolution_ppi", &tk::Template::ResolutionPpi, docs::Template_ResolutionPpi)
        .def_readonly("position", &tk::Template::Position, docs::Template_Position)
        .def_readonly("impression", &tk::Template::Impression, docs::Template_Impression)
        .def_readonly("quality", &tk::Template::Quality, docs::Template_Quality)
        .def_property_readonly(
            "minutiae", [](const tk::Template& view) { return minutiae_array(view.Minutiae); }, docs::Template_Minutiae)
        .def(
            "__eq__", [](const tk::Template& left, const tk::Template& right) { return left == right; },
            py::is_operator())
        .def("__repr__", [](const tk::Template& view) {
            return "Template(width=" + std::to_string(view.Width) + ", height=" + std::to_string(view.Height) +
                   ", resolution_ppi=" + std::to_string(view.ResolutionPpi) + ", " +
                   std::to_string(view.Minutiae.size()) + " minutiae)";
        });
}

void bind_functions(py::module_& module)
{
    module.def(
        "extract_minutiae",
        [](const py::object& image, std::optional<std::int32_t> ppi) {
            return with_image(image, ppi, &tk::ExtractMinutiae);
        },
        py::arg("image"), py::kw_only(), py::arg("ppi") = py::none(),
        python_doc(docs::ExtractMinutiae, image_note).c_str());
    module.def(
        "encode_template",
        [](const tk::Template& view, tk::TemplateFormat format) { return Bytes{tk::EncodeTemplate(view, format)}; },
        py::arg("views"), py::arg("format") = tk::TemplateFormat::Iso19794_2,
        python_doc(docs::EncodeTemplate, "views is one Template or a sequence of them; the record comes back as bytes.")
            .c_str(),
        release_gil());
    module.def(
        "encode_template",
        [](const std::vector<tk::Template>& views, tk::TemplateFormat format) {
            return Bytes{tk::EncodeTemplate(views, format)};
        },
        py::arg("views"), py::arg("format") = tk::TemplateFormat::Iso19794_2, release_gil());
    module.def(
        "decode_template", [](const BytesArgument& data) { return tk::DecodeTemplate(data.required("data")); },
        py::arg("data"),
        python_doc(docs::DecodeTemplate, "data is any bytes-like object; the views come back as a list of Template.")
            .c_str(),
        release_gil());
    module.def(
        "draw_minutiae",
        [](const py::object& image, const py::object& minutiae, std::optional<std::int32_t> ppi) {
            const std::vector<tk::Minutia> marked = py::isinstance<tk::Template>(minutiae)
                                                        ? minutiae.cast<const tk::Template&>().Minutiae
                                                        : minutiae_of(minutiae);
            return with_image(image, ppi,
                              [&](const tk::Image& converted) { return Bytes{tk::DrawMinutiae(converted, marked)}; });
        },
        py::arg("image"), py::arg("minutiae"), py::kw_only(), py::arg("ppi") = py::none(),
        python_doc(docs::DrawMinutiae, (std::string(image_note) + " minutiae is a Template or an array of "
                                                                  "MINUTIA_DTYPE; the PNG file comes back as bytes.")
                                           .c_str())
            .c_str());
}

} // namespace

void bind_recognition(py::module_& module)
{
    bind_template(module);
    bind_functions(module);
}

} // namespace volarin_python
