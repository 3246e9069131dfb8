// Conversions between the library's C++ types and Python's: bytes-like arguments, bytes and
// NumPy images out, and the enumerations as the package's enum.IntEnum and enum.IntFlag classes.
#pragma once

#include <VolarinHelper/Enums.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>
#include <VolarinHelper/Types.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace volarin_python {

namespace py = pybind11;

// Released around every call into the library, so that other Python threads run meanwhile.
using release_gil = py::call_guard<py::gil_scoped_release>;

// A bytes-like argument (bytes, bytearray, memoryview, a C-contiguous NumPy array...) or None
// for an absent buffer. The Python object stays exported, and so unchanged in size, until the
// call has returned.
class BytesArgument {
public:
    BytesArgument() = default;
    BytesArgument(const BytesArgument&) = delete;
    BytesArgument& operator=(const BytesArgument&) = delete;
    BytesArgument(BytesArgument&& other) noexcept : m_buffer(other.m_buffer), m_held(std::exchange(other.m_held, false))
    {
    }
    BytesArgument& operator=(BytesArgument&& other) noexcept
    {
        std::swap(m_buffer, other.m_buffer);
        std::swap(m_held, other.m_held);
        return *this;
    }
    ~BytesArgument()
    {
        if (m_held) {
            PyBuffer_Release(&m_buffer);
        }
    }

    // False when the object offers no contiguous buffer.
    bool load(py::handle source)
    {
        if (source.is_none()) {
            return true;
        }
        if (PyObject_GetBuffer(source.ptr(), &m_buffer, PyBUF_C_CONTIGUOUS) != 0) {
            PyErr_Clear();
            return false;
        }
        m_held = true;
        return true;
    }

    [[nodiscard]] std::optional<std::span<const std::uint8_t>> view() const
    {
        if (!m_held) {
            return std::nullopt;
        }
        return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(m_buffer.buf),
                                             static_cast<std::size_t>(m_buffer.len));
    }

    // The bytes where a buffer is required; None is an ArgumentNullException naming `name`.
    [[nodiscard]] std::span<const std::uint8_t> required(const char* name) const
    {
        if (!m_held) {
            throw VolarinHelper::ArgumentNullException(name);
        }
        return *view();
    }

private:
    Py_buffer m_buffer{};
    bool m_held = false;
};

// A byte array that goes to Python as bytes.
struct Bytes {
    VolarinHelper::ByteArray data;
};

// A capture that goes to Python as a (height, width) uint8 array owning these very bytes.
struct Picture {
    VolarinHelper::ByteArray pixels;
    VolarinHelper::Size size;
};

// The array's rows and columns for bytes of a reported size: (height, width) when they fill it,
// else as many whole rows of that width as they make, else one row of all of them.
std::pair<py::ssize_t, py::ssize_t> picture_shape(std::size_t byteCount, VolarinHelper::Size size);

// An image of a copy of a 2-D array of grey values: integers 0 to 255 of any integer type (a
// list of rows too), never floats, whose NaN or fractions would have no one grey value.
[[nodiscard]] VolarinHelper::Toolkit::Image image_from_array(const py::handle& pixels, std::int32_t resolutionPpi);

// What a function that takes an image takes: an Image, or a 2-D array of grey values (a capture)
// at `ppi` pixels per inch, 500 when not given; `ppi` overrides an Image's own resolution, with a
// UserWarning when the two differ, as the tool's --ppi does.
[[nodiscard]] VolarinHelper::Toolkit::Image image_argument(const py::object& image, std::optional<std::int32_t> ppi);

// Runs `work` on the image argument without the GIL, which the conversion needed.
template <typename Work>
auto with_image(const py::object& image, std::optional<std::int32_t> ppi, Work work)
{
    const VolarinHelper::Toolkit::Image converted = image_argument(image, ppi);
    const py::gil_scoped_release released;
    return work(converted);
}

// The docstrings' words on image and ppi.
extern const char* const image_note;

// Moves the bytes into a capsule that becomes the array's base: no copy is made.
py::array_t<std::uint8_t> to_array(VolarinHelper::ByteArray&& bytes, py::ssize_t rows, py::ssize_t columns);

// The Python class of each enumeration, made when the module loads.
template <typename Enum>
inline py::handle python_enum;

template <typename Enum>
struct EnumMember {
    const char* name;
    Enum value;
    const char* doc;
};

// Makes Python's enum class `base` ("IntEnum" or "IntFlag") named `name` in the package, with
// `members` under their Python names and C++ values, and remembers it for the conversions. The
// members' documentation goes into the class's, as members carry none of their own.
template <typename Enum>
void define_enum(py::module_& module, const char* base, const char* name, const char* doc,
                 std::initializer_list<EnumMember<Enum>> members)
{
    py::list items;
    std::string text = std::string(doc) + "\n\nMembers:";
    for (const auto& member : members) {
        items.append(py::make_tuple(member.name, static_cast<long long>(member.value)));
        text += std::string("\n    ") + member.name + (*member.doc != '\0' ? std::string(": ") + member.doc : "");
    }
    py::object type = py::module_::import("enum").attr(base)(name, items, py::arg("module") = "volarinhelper");
    type.attr("__doc__") = text;
    module.attr(name) = type;
    python_enum<Enum> = type.release();
}

// Any Python int within the C++ type's range goes in, a member of the enumeration or not, as the
// scanner library takes and reports values outside the named ones; values out come back as
// members where there is one, else as plain ints.
template <typename Enum>
struct enum_caster {
    using underlying = std::underlying_type_t<Enum>;

    PYBIND11_TYPE_CASTER(Enum, py::detail::const_name("int"));

    bool load(py::handle source, bool /*convert*/)
    {
        if (!PyLong_Check(source.ptr()) || PyBool_Check(source.ptr())) {
            return false;
        }
        const long long number = PyLong_AsLongLong(source.ptr());
        if (number == -1 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        if (number < std::numeric_limits<underlying>::min() || number > std::numeric_limits<underlying>::max()) {
            return false;
        }
        value = static_cast<Enum>(number);
        return true;
    }

    static py::handle cast(Enum source, py::return_value_policy /*policy*/, py::handle /*parent*/)
    {
        py::int_ number(static_cast<long long>(source));
        try {
            return python_enum<Enum>(number).release();
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_ValueError)) {
                throw;
            }
            return number.release();
        }
    }
};

} // namespace volarin_python

namespace pybind11::detail {

template <>
struct type_caster<volarin_python::BytesArgument> {
    PYBIND11_TYPE_CASTER(volarin_python::BytesArgument, const_name("collections.abc.Buffer | None"));

    bool load(handle source, bool /*convert*/) { return value.load(source); }
};

template <>
struct type_caster<volarin_python::Bytes> {
    PYBIND11_TYPE_CASTER(volarin_python::Bytes, const_name("bytes"));

    static handle cast(const volarin_python::Bytes& source, return_value_policy /*policy*/, handle /*parent*/)
    {
        return bytes(reinterpret_cast<const char*>(source.data.data()), source.data.size()).release();
    }
};

template <>
struct type_caster<volarin_python::Picture> {
    PYBIND11_TYPE_CASTER(volarin_python::Picture, const_name("numpy.ndarray"));

    static handle cast(volarin_python::Picture&& source, return_value_policy /*policy*/, handle /*parent*/)
    {
        const auto [rows, columns] = volarin_python::picture_shape(source.pixels.size(), source.size);
        return volarin_python::to_array(std::move(source.pixels), rows, columns).release();
    }
};

template <>
struct type_caster<VolarinHelper::VLXSCAN_INTERFACE_STATUS>
    : volarin_python::enum_caster<VolarinHelper::VLXSCAN_INTERFACE_STATUS> {
};
template <>
struct type_caster<VolarinHelper::LogMask> : volarin_python::enum_caster<VolarinHelper::LogMask> {
};
template <>
struct type_caster<VolarinHelper::LogLevel> : volarin_python::enum_caster<VolarinHelper::LogLevel> {
};
template <>
struct type_caster<VolarinHelper::DiodesStatus> : volarin_python::enum_caster<VolarinHelper::DiodesStatus> {
};

template <>
struct type_caster<VolarinHelper::Toolkit::QualityFeedback>
    : volarin_python::enum_caster<VolarinHelper::Toolkit::QualityFeedback> {
};
template <>
struct type_caster<VolarinHelper::Toolkit::FingerPosition>
    : volarin_python::enum_caster<VolarinHelper::Toolkit::FingerPosition> {
};
template <>
struct type_caster<VolarinHelper::Toolkit::ImpressionType>
    : volarin_python::enum_caster<VolarinHelper::Toolkit::ImpressionType> {
};
template <>
struct type_caster<VolarinHelper::Toolkit::IsoCompression>
    : volarin_python::enum_caster<VolarinHelper::Toolkit::IsoCompression> {
};
template <>
struct type_caster<VolarinHelper::Toolkit::MinutiaType>
    : volarin_python::enum_caster<VolarinHelper::Toolkit::MinutiaType> {
};
template <>
struct type_caster<VolarinHelper::Toolkit::TemplateFormat>
    : volarin_python::enum_caster<VolarinHelper::Toolkit::TemplateFormat> {
};

} // namespace pybind11::detail
