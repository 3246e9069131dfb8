// Matching: comparing two templates, the thresholds by false-match rate, and the gallery.
#include "bindings.hpp"
#include "convert.hpp"
#include "docstrings.hpp"

#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <optional>
#include <string>

namespace volarin_python {

namespace {

namespace tk = VolarinHelper::Toolkit;

// A folder that cannot be read or written is an OSError in Python, as open() raises.
template <typename Work>
auto with_os_errors(Work&& work)
{
    try {
        return work();
    } catch (const std::filesystem::filesystem_error& error) {
        const py::gil_scoped_acquire acquired;
        PyErr_SetString(PyExc_OSError, error.what());
        throw py::error_already_set();
    }
}

void bind_gallery(py::module_& module)
{
    py::class_<tk::Candidate>(module, "Candidate", python_doc(docs::Candidate, "immutable.").c_str())
        .def_readonly("name", &tk::Candidate::Name, docs::Candidate_Name)
        .def_readonly("score", &tk::Candidate::Score, docs::Candidate_Score)
        .def(
            "__eq__", [](const tk::Candidate& left, const tk::Candidate& right) { return left == right; },
            py::is_operator())
        .def("__repr__", [](const tk::Candidate& candidate) {
            return "Candidate(name=" + py::repr(py::str(candidate.Name)).cast<std::string>() +
                   ", score=" + py::repr(py::float_(candidate.Score)).cast<std::string>() + ")";
        });

    py::class_<tk::Gallery>(module, "Gallery",
                            python_doc(docs::Gallery, "len(gallery) counts the names, `name in gallery` asks "
                                                      "for one; folders are str or os.PathLike.")
                                .c_str())
        .def(py::init<>(), docs::Gallery_Gallery)
        .def("add", &tk::Gallery::Add, py::arg("name"), py::arg("view"), docs::Gallery_Add, release_gil())
        .def("remove", &tk::Gallery::Remove, py::arg("name"), docs::Gallery_Remove)
        .def("__contains__", &tk::Gallery::Contains, py::arg("name"), docs::Gallery_Contains)
        .def("__len__", &tk::Gallery::Count, docs::Gallery_Count)
        .def("names", &tk::Gallery::Names, docs::Gallery_Names)
        .def("views", &tk::Gallery::Views, py::arg("name"), docs::Gallery_Views)
        .def("memory_usage", &tk::Gallery::MemoryUsage, docs::Gallery_MemoryUsage)
        .def(
            "identify",
            [](const tk::Gallery& gallery, const tk::Template& probe, double falseMatchRate,
               std::optional<double> threshold) {
                const double least = threshold ? *threshold : tk::ThresholdForFalseMatchRate(falseMatchRate);
                const py::gil_scoped_release released;
                return gallery.Identify(probe, least);
            },
            py::arg("probe"), py::kw_only(), py::arg("false_match_rate") = tk::DefaultFalseMatchRate,
            py::arg("threshold") = py::none(),
            python_doc(docs::Gallery_Identify,
                       "the threshold is that of false_match_rate (by default DEFAULT_FALSE_MATCH_RATE) unless "
                       "threshold gives a score itself.")
                .c_str())
        .def(
            "save",
            [](const tk::Gallery& gallery, const std::filesystem::path& folder) {
                with_os_errors([&] { gallery.Save(folder); });
            },
            py::arg("folder"), python_doc(docs::Gallery_Save, "raises OSError for a folder it cannot write.").c_str(),
            release_gil())
        .def_static(
            "load",
            [](const std::filesystem::path& folder) {
                return with_os_errors([&] { return tk::Gallery::Load(folder); });
            },
            py::arg("folder"), python_doc(docs::Gallery_Load, "raises OSError for a folder it cannot read.").c_str(),
            release_gil())
        .def_static("file_name_for", &tk::Gallery::FileNameFor, py::arg("name"), docs::Gallery_FileNameFor);
}

} // namespace

void bind_matching(py::module_& module)
{
    module.attr("DEFAULT_FALSE_MATCH_RATE") = tk::DefaultFalseMatchRate;
    module.attr("LEAST_FALSE_MATCH_RATE") = tk::LeastFalseMatchRate;
    module.attr("GREATEST_FALSE_MATCH_RATE") = tk::GreatestFalseMatchRate;
    module.attr("MAX_GALLERY_NAME_LENGTH") = tk::MaxGalleryNameLength;
    module.attr("MAX_GALLERY_VIEWS") = tk::MaxGalleryViews;
    module.def("compare", &tk::Compare, py::arg("probe"), py::arg("candidate"), docs::Compare, release_gil());
    module.def("threshold_for_false_match_rate", &tk::ThresholdForFalseMatchRate, py::arg("false_match_rate"),
               docs::ThresholdForFalseMatchRate);
    bind_gallery(module);
}

} // namespace volarin_python
