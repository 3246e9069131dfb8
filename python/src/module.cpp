// The native module of the volarinhelper package. The package's __init__ re-exports all of it.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"

#include <VolarinHelper/Enums.hpp>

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

} // namespace volarin_python

PYBIND11_MODULE(_volarinhelper, module)
{
    using namespace volarin_python;
    // The stubs carry the signatures; the docstrings are the headers' text alone.
    py::options options;
    options.disable_function_signatures();
    module.doc() = "The native part of volarinhelper; import volarinhelper instead.";
    bind_errors(module);
    bind_enums(module);
    bind_records(module);
    bind_device(module);
    bind_scanner_library(module);
    bind_toolkit(module);
    bind_recognition(module);
}
