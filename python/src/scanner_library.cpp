// ScannerLibrary: which scanner library answers, the maker's or the simulator.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"
#include "record.hpp"

#include <VolarinHelper/ScannerLibrary.hpp>

#include <pybind11/stl/filesystem.h>

#include <string>

namespace volarin_python {

using VolarinHelper::ScannerLibrary;
using VolarinHelper::ScannerLibraryInfo;

void bind_scanner_library(py::module_& module)
{
    define_record(
        module, "ScannerLibraryInfo", docs::ScannerLibraryInfo,
        Field<ScannerLibraryInfo, std::string>{"path", &ScannerLibraryInfo::Path, docs::ScannerLibraryInfo_Path},
        Field<ScannerLibraryInfo, bool>{"is_simulator", &ScannerLibraryInfo::IsSimulator,
                                        docs::ScannerLibraryInfo_IsSimulator});

    // Static members only, as in C++: the class is never instantiated.
    py::class_<ScannerLibrary> type(module, "ScannerLibrary", docs::ScannerLibrary);
    type.def_static("use_simulator", &ScannerLibrary::UseSimulator, docs::ScannerLibrary_UseSimulator, release_gil());
    type.def_static("use", &ScannerLibrary::Use, py::arg("file"),
                    python_doc(docs::ScannerLibrary_Use, "file is a str or a path.").c_str(), release_gil());
    type.def_property_readonly_static(
        "loaded", py::cpp_function([](py::handle) { return ScannerLibrary::get_Loaded(); }, release_gil(),
                                   python_doc(docs::ScannerLibrary_get_Loaded, "read on the class.").c_str()));
}

} // namespace volarin_python
