/*
 * Runs the body of a Python call and turns the C++ exceptions it throws into the interpreter's
 * current error and a null result. The inner try deals with what the body throws; the outer one
 * takes what no inner handler matches and what the handlers themselves throw, and aborts. The
 * Python type for internal faults is created on first use and then shared through one static
 * pointer.
 */
#include "binding/fault_barrier.hpp"

#include <new>
#include <string>

#include "binding/py_error.hpp"
#include "tarvix/fault.hpp"
#include "tarvix/result_vector.hpp"

namespace tarvix::py {
namespace {

// The part before the last dot becomes the type's __module__, tarvix_native, and the rest its
// name; without a dot the creation fails.
constexpr const char* fault_type_name = "tarvix_native.InternalFaultException";
constexpr const char* fault_type_doc =
    "Raised when native code called from Python fails.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so it usually "
    "travels up the whole stack and ends the interpreter.";

// Owns one strong reference for the life of the process.
PyObject* fault_type = nullptr;

void set_internal_fault(const InternalFault& fault) {
    const std::string& message =
        fault.message().empty() ? std::string("native code failed") : fault.message();
    PyObject* type = internal_fault_type();
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
    if (!text) raise_fault("could not convert the fault message to str");
    // PyErr_SetObject spreads a tuple over the constructor's arguments, so this one-element tuple
    // gives the exception exactly one argument, the message.
    Ref args = Ref::steal(PyTuple_Pack(1, text.get()));
    if (!args) raise_fault("could not build the fault's arguments");
    PyErr_SetObject(type, args.get());
}

}  // namespace

PyObject* internal_fault_type() {
    if (fault_type != nullptr) return fault_type;
    PyObject* created =
        PyErr_NewExceptionWithDoc(fault_type_name, fault_type_doc, PyExc_BaseException, nullptr);
    if (created == nullptr) {
        PyErr_Clear();
        raise_fault("Failed to initialize new exception type.");
    }
    // A conversion running Python code may have created it meanwhile: the first one stays.
    if (fault_type != nullptr) {
        Py_DECREF(created);
    } else {
        fault_type = created;
    }
    return fault_type;
}

PyObject* run_in_barrier(Ref (*body)(void* context), void* context) noexcept {
    try {
        // Handlers are tried in order, so std::bad_alloc must stand before its base class
        // std::exception.
        try {
            return body(context).release();
        } catch (PythonError& error) {
            std::move(error).restore();
        } catch (const InternalFault& fault) {
            set_internal_fault(fault);
        } catch (const AllocationRefused& refused) {
            // A result sized by the caller: raised as NumPy raises it, and the interpreter goes on.
            PyErr_SetString(PyExc_MemoryError, refused.what());
        } catch (const std::bad_alloc&) {
            allocation_failed(0);
        } catch (const std::exception& error) {
            // Raised and caught on the spot, so that this case reaches Python in the same way as a
            // fault from the body.
            try {
                raise_fault(std::string("unexpected native exception: ") + error.what());
            } catch (const InternalFault& fault) {
                set_internal_fault(fault);
            }
        }
    } catch (const InternalFault& fault) {
        abort_fault_at_boundary(fault);
    } catch (...) {
        const InternalFault fault("native code failed", std::source_location::current());
        write_fault_report(fault);
        abort_fault_at_boundary(fault);
    }
    return nullptr;
}

}  // namespace tarvix::py
