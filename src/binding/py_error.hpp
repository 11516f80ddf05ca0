// Ordinary Python errors on their way to the fault barrier, and the conversion of errors taken
// from the interpreter.
#pragma once

#include <Python.h>

#include <source_location>
#include <string>
#include <string_view>

#include "binding/py_ref.hpp"

namespace tarvix::py {

// An ordinary error: either an exception object taken from the interpreter, or an exception type
// with its argument, instantiated only if someone looks at it.
class PythonError {
  public:
    // Takes an exception object (a new reference).
    static PythonError raised(Ref exception) noexcept;
    static PythonError lazy(PyObject* type, Ref argument) noexcept;

    // The exception's type (borrowed).
    PyObject* type() const noexcept;
    // str() of the exception.
    std::string text() const;
    // The exception's __cause__, or an empty Ref.
    Ref cause() const;
    // Sets this error as the interpreter's current one.
    void restore() &&;

  private:
    PythonError() = default;
    Ref type_;
    Ref value_;
    bool raised_ = false;
};

// Throws PythonError(type, message).
[[noreturn]] void throw_error(PyObject* type, std::string_view message);

// Takes the interpreter's pending error as a PythonError. No error set becomes SystemError
// "attempted to fetch exception but none was set"; an InternalFaultException coming back from
// Python code continues as an internal fault instead.
PythonError take_error();
[[noreturn]] void throw_pending_error();

// Returns `object` (a new reference) or throws the pending error when it is null.
Ref check(PyObject* object);

// "TypeName: message" of an error, for the text of internal faults.
std::string describe(const PythonError& error);

// Faults with "<message>: <description of the pending error>".
[[noreturn]] void fault_with_pending_error(
    std::string message, std::source_location where = std::source_location::current());
// Prints the pending error to standard error, then faults with `message`.
[[noreturn]] void fault_after_printing_error(
    std::string message, std::source_location where = std::source_location::current());

// Qualified name of an object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* object);

// UTF-8 text of a str; characters without a UTF-8 form become U+FFFD.
std::string lossy_utf8(PyObject* text);

// A new Python float, or the fault "Python API call failed".
Ref float_result(double value);

}  // namespace tarvix::py
