// The parts of the native module, each defined in its own unit.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace volarin_python {

namespace py = pybind11;

// A header's documentation with what differs in Python.
inline std::string python_doc(const char* doc, const char* inPython)
{
    return std::string(doc) + "\n\nIn Python: " + inPython;
}

// A property's documentation: its getter's and, where there is one, its setter's.
inline std::string property_doc(const char* getter, const char* setter, const char* inPython = nullptr)
{
    std::string doc = std::string(getter) + "\n\nSetting it: " + setter;
    return inPython == nullptr ? doc : python_doc(doc.c_str(), inPython);
}

void bind_errors(py::module_& module);
void bind_enums(py::module_& module);
void bind_records(py::module_& module);
void bind_device(py::module_& module);
void bind_scanner_library(py::module_& module);
void bind_toolkit(py::module_& module);
void bind_recognition(py::module_& module);
void bind_matching(py::module_& module);

} // namespace volarin_python
