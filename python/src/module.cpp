// The native module of the volarinhelper package. The package's __init__ re-exports all of it.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"
#include "signatures.hpp"

#include <VolarinHelper/Enums.hpp>
#include <VolarinHelper/Version.hpp>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace volarin_python {

std::pair<py::ssize_t, py::ssize_t> picture_shape(std::size_t byteCount, VolarinHelper::Size size)
{
    const auto count = static_cast<py::ssize_t>(byteCount);
    const auto width = static_cast<py::ssize_t>(size.Width);
    if (width > 0 && count % width == 0) {
        return {count / width, width};
    }
    return {1, count};
}

py::array_t<std::uint8_t> to_array(VolarinHelper::ByteArray&& bytes, py::ssize_t rows, py::ssize_t columns)
{
    auto* owned = new VolarinHelper::ByteArray(std::move(bytes));
    const py::capsule base(owned, [](void* data) { delete static_cast<VolarinHelper::ByteArray*>(data); });
    return py::array_t<std::uint8_t>({rows, columns}, {columns, py::ssize_t{1}}, owned->data(), base);
}

void bind_enums(py::module_& module)
{
    using namespace VolarinHelper;
    using enum VLXSCAN_INTERFACE_STATUS;
    define_enum<VLXSCAN_INTERFACE_STATUS>(
        module, "IntEnum", "VLXSCAN_INTERFACE_STATUS", docs::VLXSCAN_INTERFACE_STATUS,
        {{"VLXSCAN_INTERFACE_STATUS_CONNECTED", VLXSCAN_INTERFACE_STATUS_CONNECTED,
          docs::VLXSCAN_INTERFACE_STATUS_VLXSCAN_INTERFACE_STATUS_CONNECTED},
         {"VLXSCAN_INTERFACE_STATUS_DISCONNECTED", VLXSCAN_INTERFACE_STATUS_DISCONNECTED,
          docs::VLXSCAN_INTERFACE_STATUS_VLXSCAN_INTERFACE_STATUS_DISCONNECTED}});
    define_enum<LogMask>(module, "IntFlag", "LogMask", docs::LogMask,
                         {{"OFF", LogMask::off, docs::LogMask_off},
                          {"TO_FILE", LogMask::to_file, docs::LogMask_to_file},
                          {"TO_AUX", LogMask::to_aux, docs::LogMask_to_aux},
                          {"TIMESTAMP", LogMask::timestamp, docs::LogMask_timestamp}});
    define_enum<LogLevel>(module, "IntEnum", "LogLevel", docs::LogLevel,
                          {{"MINIMUM", LogLevel::minimum, docs::LogLevel_minimum},
                           {"OPTIMAL", LogLevel::optimal, docs::LogLevel_optimal},
                           {"FULL", LogLevel::full, docs::LogLevel_full}});
    define_enum<DiodesStatus>(
        module, "IntEnum", "DiodesStatus", docs::DiodesStatus,
        {{"TURN_OFF", DiodesStatus::turn_off, docs::DiodesStatus_turn_off},
         {"TURN_ON_PERIOD", DiodesStatus::turn_on_period, docs::DiodesStatus_turn_on_period},
         {"TURN_ON_PERMANENT", DiodesStatus::turn_on_permanent, docs::DiodesStatus_turn_on_permanent}});
}

// Puts each stub signature in front of its function's docstring as CPython's text signature,
// "name(...)\n--\n\n", the one place inspect.signature() and help() read a built-in's
// parameters from. pybind11 allocates the docstring with malloc and frees it with the function.
void add_signatures(py::module_& module)
{
    const py::object getattr_static = py::module_::import("inspect").attr("getattr_static");
    for (const auto& signature : signatures::all) {
        const py::object owner = *signature.owner != '\0' ? py::object(module.attr(signature.owner)) : module;
        py::object found = getattr_static(owner, signature.name);
        if (py::isinstance(found, py::module_::import("builtins").attr("staticmethod"))) {
            found = found.attr("__func__");
        }
        PyObject* function = found.ptr();
        if (PyInstanceMethod_Check(function)) {
            function = PyInstanceMethod_GET_FUNCTION(function);
        }
        if (!PyCFunction_Check(function)) {
            throw std::logic_error(std::string("the stub's ") + signature.name + " is no function of the module");
        }
        PyMethodDef* method = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
        const std::string doc = std::string(method->ml_name) + signature.text + "\n--\n\n" +
                                (method->ml_doc != nullptr ? method->ml_doc : "");
        char* copy = static_cast<char*>(std::malloc(doc.size() + 1));
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(copy, doc.c_str(), doc.size() + 1);
        std::free(const_cast<char*>(method->ml_doc));
        method->ml_doc = copy;
    }
}

} // namespace volarin_python

PYBIND11_MODULE(_volarinhelper, module)
{
    using namespace volarin_python;
    // The stub carries the signatures (add_signatures gives them to the functions); the
    // docstrings are the headers' text alone.
    py::options options;
    options.disable_function_signatures();
    module.doc() = "The native part of volarinhelper; import volarinhelper instead.";
    module.attr("__version__") = VOLARINHELPER_VERSION_STRING;
    bind_errors(module);
    bind_enums(module);
    bind_records(module);
    bind_device(module);
    bind_scanner_library(module);
    bind_toolkit(module);
    bind_recognition(module);
    bind_matching(module);
    add_signatures(module);
}
