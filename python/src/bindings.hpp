// The parts of the native module, each defined in its own unit.
#pragma once

#include <pybind11/pybind11.h>

namespace volarin_python {

namespace py = pybind11;

void bind_errors(py::module_& module);
void bind_enums(py::module_& module);
void bind_records(py::module_& module);
void bind_device(py::module_& module);

} // namespace volarin_python
