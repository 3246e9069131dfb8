// The C++ exceptions as the package's exception classes (volarinhelper._errors), their
// attributes carried over.
#include "bindings.hpp"
#include "docstrings.hpp"

#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Enrolment.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>

#include <exception>

namespace volarin_python {

namespace {

struct ErrorClasses {
    py::handle error;
    py::handle invalid_operation;
    py::handle object_disposed;
    py::handle argument;
    py::handle argument_null;
    py::handle argument_out_of_range;
    py::handle scanner_library;
    py::handle volarin;
    py::handle operation_canceled;
    py::handle timeout;
    py::handle enrolment_failed;
    py::handle invalid_data;
};

// Kept for the life of the process: the translator may run until the interpreter ends.
ErrorClasses classes;

template <typename... Arguments>
void raise(py::handle type, Arguments&&... arguments)
{
    const py::object error = type(std::forward<Arguments>(arguments)...);
    PyErr_SetObject(type.ptr(), error.ptr());
}

void translate(std::exception_ptr thrown)
{
    using namespace VolarinHelper;
    try {
        std::rethrow_exception(thrown);
    } catch (const ObjectDisposedException& error) {
        raise(classes.object_disposed, error.get_Message(), error.get_ObjectName());
    } catch (const InvalidOperationException& error) {
        raise(classes.invalid_operation, error.get_Message());
    } catch (const ArgumentNullException& error) {
        raise(classes.argument_null, error.get_Message(), error.get_ParamName());
    } catch (const ArgumentOutOfRangeException& error) {
        raise(classes.argument_out_of_range, error.get_Message(), error.get_ParamName());
    } catch (const ArgumentException& error) {
        raise(classes.argument, error.get_Message(), error.get_ParamName());
    } catch (const ScannerLibraryException& error) {
        raise(classes.scanner_library, error.get_Message());
    } catch (const VolarinException& error) {
        raise(classes.volarin, error.get_Message(), error.get_ErrorCode());
    } catch (const Toolkit::OperationCanceledException& error) {
        raise(classes.operation_canceled, error.get_Message());
    } catch (const Toolkit::TimeoutException& error) {
        raise(classes.timeout, error.get_Message());
    } catch (const Toolkit::EnrolmentFailedException& error) {
        raise(classes.enrolment_failed, error.get_Message());
    } catch (const Toolkit::InvalidDataException& error) {
        raise(classes.invalid_data, error.get_Message());
    } catch (const Exception& error) {
        raise(classes.error, error.get_Message());
    }
}

} // namespace

void bind_errors(py::module_& /*module*/)
{
    const py::module_ errors = py::module_::import("volarinhelper._errors");
    // Each class documented as its C++ exception is.
    const auto keep = [&errors](const char* name, const char* doc) {
        py::object type = errors.attr(name);
        type.attr("__doc__") = doc;
        return type.release();
    };
    classes = ErrorClasses{keep("Error", docs::Exception),
                           keep("InvalidOperationError", docs::InvalidOperationException),
                           keep("ObjectDisposedError", docs::ObjectDisposedException),
                           keep("ArgumentError", docs::ArgumentException),
                           keep("ArgumentNullError", docs::ArgumentNullException),
                           keep("ArgumentOutOfRangeError", docs::ArgumentOutOfRangeException),
                           keep("ScannerLibraryError", docs::ScannerLibraryException),
                           keep("VolarinError", docs::VolarinException),
                           keep("OperationCanceledError", docs::OperationCanceledException),
                           keep("TimeoutError", docs::TimeoutException),
                           keep("EnrolmentFailedError", docs::EnrolmentFailedException),
                           keep("InvalidDataError", docs::InvalidDataException)};
    py::register_exception_translator(translate);
}

} // namespace volarin_python
