// The native module of the volarinhelper package. The package's __init__ re-exports all of it.
#include "bindings.hpp"
#include "convert.hpp"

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
        module, "IntEnum", "VLXSCAN_INTERFACE_STATUS", "Whether a scanner is connected on an interface.",
        {{"VLXSCAN_INTERFACE_STATUS_CONNECTED", VLXSCAN_INTERFACE_STATUS_CONNECTED},
         {"VLXSCAN_INTERFACE_STATUS_DISCONNECTED", VLXSCAN_INTERFACE_STATUS_DISCONNECTED}});
    define_enum<LogMask>(module, "IntFlag", "LogMask", "Where the scanner library logs to; members combine with |.",
                         {{"OFF", LogMask::off},
                          {"TO_FILE", LogMask::to_file},
                          {"TO_AUX", LogMask::to_aux},
                          {"TIMESTAMP", LogMask::timestamp}});
    define_enum<LogLevel>(module, "IntEnum", "LogLevel", "How much the scanner library logs.",
                          {{"MINIMUM", LogLevel::minimum}, {"OPTIMAL", LogLevel::optimal}, {"FULL", LogLevel::full}});
    define_enum<DiodesStatus>(module, "IntEnum", "DiodesStatus", "What an indicator diode does.",
                              {{"TURN_OFF", DiodesStatus::turn_off},
                               {"TURN_ON_PERIOD", DiodesStatus::turn_on_period},
                               {"TURN_ON_PERMANENT", DiodesStatus::turn_on_permanent}});
}

} // namespace volarin_python

PYBIND11_MODULE(_volarinhelper, module)
{
    using namespace volarin_python;
    module.doc() = "VolarinHelper: one open fingerprint scanner, and the scanner library's device-less functions.";
    bind_errors(module);
    bind_enums(module);
    bind_records(module);
    bind_device(module);
}
