// ScannerLibrary: which scanner library answers, the maker's or the simulator.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"
#include "record.hpp"

#include <VolarinHelper/ScannerLibrary.hpp>

#include <pybind11/stl/filesystem.h>
#include <vlxsim.h>

#include <cstdint>
#include <string>

namespace volarin_python {

using VolarinHelper::ScannerLibrary;
using VolarinHelper::ScannerLibraryInfo;

namespace {

// The simulator's documented codes, taken from its own header so that they cannot drift.
enum class SimulatorError : std::uint32_t {
    no_device = VLXSIM_ERROR_NO_DEVICE,
    invalid_handle = VLXSIM_ERROR_INVALID_HANDLE,
    invalid_argument = VLXSIM_ERROR_INVALID_ARGUMENT,
    access_denied = VLXSIM_ERROR_ACCESS_DENIED,
    out_of_range = VLXSIM_ERROR_OUT_OF_RANGE,
    fake_finger = VLXSIM_ERROR_FAKE_FINGER,
};

} // namespace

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
    define_enum<SimulatorError>(
        module, "IntEnum", "SimulatorError",
        "The error codes that the simulated scanner library leaves when it refuses a call, as "
        "VolarinError.error_code carries them; they differ between POSIX and Windows.",
        {{"NO_DEVICE", SimulatorError::no_device, "no scanner on that interface"},
         {"INVALID_HANDLE", SimulatorError::invalid_handle, "not an open handle"},
         {"INVALID_ARGUMENT", SimulatorError::invalid_argument, "an argument the scanner does not take"},
         {"ACCESS_DENIED", SimulatorError::access_denied, "wrong authorization code"},
         {"OUT_OF_RANGE", SimulatorError::out_of_range, "outside the extended memory"},
         {"FAKE_FINGER", SimulatorError::fake_finger, "a fake finger was refused"}});
    type.def_property_readonly_static(
        "loaded", py::cpp_function([](py::handle) { return ScannerLibrary::get_Loaded(); }, release_gil(),
                                   python_doc(docs::ScannerLibrary_get_Loaded, "read on the class.").c_str()));
}

} // namespace volarin_python
