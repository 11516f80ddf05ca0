/*
 * Carries Python errors through C++ code and back. take_error moves the interpreter's current
 * error into a PythonError, which is thrown and later put back by restore. A PythonError is either
 * raised, holding the exception object, or lazy, holding a type and an argument from which Python
 * builds the exception at restore. An InternalFaultException does not become a PythonError: it
 * continues as a native fault.
 */
#include "binding/py_error.hpp"

#include <optional>
#include <utility>

#include "binding/fault_barrier.hpp"
#include "tarvix/fault.hpp"

namespace tarvix::py {
namespace {

Ref text_object(std::string_view text) {
    return Ref::steal(PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size())));
}

// An InternalFaultException raised by Python code that native code called: print it where it
// was raised and continue it as a fault of our own, already reported by that notice.
[[noreturn]] void resume_internal_fault(Ref exception) {
    Ref message = Ref::steal(PyObject_Str(exception.get()));
    std::string text = "<the fault's message could not be read>";
    if (message) {
        text = lossy_utf8(message.get());
    } else {
        PyErr_Clear();
    }
    write_stderr(
        "tarvix_native: an internal fault raised in Python resumes in native code\n"
        "Python stack trace below:\n");
    // PyErr_PrintEx prints and clears the current error, so the exception is put back first; the 0
    // leaves sys.last_value and its companions unset. The text was read earlier because release
    // gives the reference away.
    PyErr_SetRaisedException(exception.release());
    PyErr_PrintEx(0);
    raise_unreported_fault(std::move(text));
}

}  // namespace

PythonError PythonError::raised(Ref exception) noexcept {
    PythonError error;
    error.type_ = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
    error.value_ = std::move(exception);
    error.raised_ = true;
    return error;
}

PythonError PythonError::lazy(PyObject* type, Ref argument) noexcept {
    PythonError error;
    error.type_ = Ref::borrow(type);
    error.value_ = std::move(argument);
    return error;
}

PyObject* PythonError::type() const noexcept { return type_.get(); }

std::string PythonError::text() const {
    Ref text = Ref::steal(PyObject_Str(value_.get()));
    if (!text) throw_pending_error();
    return lossy_utf8(text.get());
}

// Empty for a lazy error and also for a raised one without __cause__; neither case sets a Python
// error.
Ref PythonError::cause() const {
    if (!raised_) return {};
    return Ref::steal(PyException_GetCause(value_.get()));
}

// PyErr_SetRaisedException takes over the reference, hence the release; PyErr_SetObject takes
// references of its own.
void PythonError::restore() && {
    if (raised_) {
        PyErr_SetRaisedException(value_.release());
    } else {
        PyErr_SetObject(type_.get(), value_.get());
    }
}

void throw_error(PyObject* type, std::string_view message) {
    Ref text = text_object(message);
    // Text that is not valid UTF-8 ends here, with the decoding error thrown in place of the
    // intended one.
    if (!text) throw_pending_error();
    throw PythonError::lazy(type, std::move(text));
}

PythonError take_error() {
    // Fetching also clears the interpreter's error, which must happen before internal_fault_type()
    // may create a type through the Python API.
    Ref exception = Ref::steal(PyErr_GetRaisedException());
    if (!exception) {
        Ref text = text_object("attempted to fetch exception but none was set");
        if (!text) raise_fault("could not create the text of a SystemError");
        return PythonError::lazy(PyExc_SystemError, std::move(text));
    }
    if (Py_IS_TYPE(exception.get(), reinterpret_cast<PyTypeObject*>(internal_fault_type()))) {
        resume_internal_fault(std::move(exception));
    }
    return PythonError::raised(std::move(exception));
}

void throw_pending_error() { throw take_error(); }

// Takes over a new reference; a borrowed one passed here would be released once too often.
Ref check(PyObject* object) {
    if (object == nullptr) throw_pending_error();
    return Ref::steal(object);
}

namespace {

// The qualified name of a type as UTF-8, or nothing (and no error set) if it cannot be read.
std::optional<std::string> qualname_text(PyTypeObject* type) {
    Ref name = Ref::steal(PyType_GetQualName(type));
    Py_ssize_t size = 0;
    const char* utf8 = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    // The buffer belongs to the name object, so it is copied before that object is dropped.
    return std::string(utf8, std::size_t(size));
}

}  // namespace

std::string type_qualname(PyObject* object) {
    return qualname_text(Py_TYPE(object)).value_or("<failed to extract type name>");
}

// A ValueError with the text bad gives "ValueError: bad"; if the type name cannot be read, the
// text stands alone.
std::string describe(const PythonError& error) {
    std::string text;
    try {
        text = error.text();
    } catch (const PythonError&) {
        text = "<exception str() failed>";
    }
    const auto name = qualname_text(reinterpret_cast<PyTypeObject*>(error.type()));
    return name ? *name + ": " + text : text;
}

void fault_with_pending_error(std::string message, std::source_location where) {
    message += ": ";
    message += describe(take_error());
    raise_fault(std::move(message), where);
}

void fault_after_printing_error(std::string message, std::source_location where) {
    // PyErr_Print is a fatal error when nothing is set, hence the test; for a SystemExit it ends
    // the process.
    if (PyErr_Occurred() != nullptr) PyErr_Print();
    raise_fault(std::move(message), where);
}

std::string lossy_utf8(PyObject* text) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size)) {
        return std::string(utf8, std::size_t(size));
    }
    PyErr_Clear();
    // Lone surrogates have no UTF-8 form: pass them through as bytes, then replace each
    // malformed sequence by U+FFFD.
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    // A lone U+D800 is encoded as the bytes ED A0 80, and the decoder replaces each of them,
    // giving three U+FFFD.
    Ref fixed = bytes ? Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(bytes.get()),
                                                        PyBytes_GET_SIZE(bytes.get()), "replace"))
                      : Ref();
    const char* utf8 = fixed ? PyUnicode_AsUTF8AndSize(fixed.get(), &size) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return "\xEF\xBF\xBD";
    }
    return std::string(utf8, std::size_t(size));
}

// Every double converts, NaN and infinities included, so null means the allocation failed; that
// becomes a fault, not a PythonError.
Ref float_result(double value) {
    PyObject* result = PyFloat_FromDouble(value);
    if (result == nullptr) fault_after_printing_error("Python API call failed");
    return Ref::steal(result);
}

}  // namespace tarvix::py
