// Records as immutable Python classes: read-only fields, keyword construction, equality, hash
// and a repr that shows every field.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <utility>

namespace volarin_python {

namespace py = pybind11;

template <typename Record, typename Type>
struct Field {
    const char* name;
    Type Record::*member;
    const char* doc;
};

// A record from the tuple of its fields that pickling made.
template <typename Record, typename... Types, std::size_t... Index>
Record record_from(const py::tuple& fields, std::index_sequence<Index...> /*indexes*/)
{
    if (fields.size() != sizeof...(Types)) {
        throw py::value_error("a pickled record of " + std::to_string(sizeof...(Types)) + " fields was expected");
    }
    return Record{fields[Index].template cast<Types>()...};
}

// Fields in the order of the C++ aggregate, so that construction fills them in that order.
// Pickling (and so copy.copy and copy.deepcopy) goes through the tuple of the fields.
template <typename Record, typename... Types>
py::class_<Record> define_record(py::module_& module, const char* name, const char* doc, Field<Record, Types>... fields)
{
    py::class_<Record> type(module, name, doc);
    type.def(py::init([](const Types&... values) { return Record{values...}; }), py::arg(fields.name)...);
    (type.def_readonly(fields.name, fields.member, fields.doc), ...);
    type.def(
        "__eq__", [](const Record& left, const Record& right) { return left == right; }, py::is_operator());
    type.def("__hash__", [fields...](const Record& record) {
        return py::hash(py::make_tuple(py::cast(record.*(fields.member))...));
    });
    type.def(py::pickle([fields...](const Record& record) { return py::make_tuple(record.*(fields.member)...); },
                        [](const py::tuple& state) {
                            return record_from<Record, Types...>(state, std::index_sequence_for<Types...>{});
                        }));
    type.def("__repr__", [name, fields...](py::handle self) {
        std::string text = std::string(name) + "(";
        const char* separator = "";
        ((text += separator + std::string(fields.name) + "=" + std::string(py::repr(self.attr(fields.name))),
          separator = ", "),
         ...);
        return text + ")";
    });
    return type;
}

} // namespace volarin_python
