// The fault barrier: the C entry of every Python-callable function. Ordinary errors become the
// interpreter's current error; internal faults become InternalFaultException; a refused result
// vector becomes MemoryError; nothing else leaves.
#pragma once

#include <Python.h>

#include "binding/py_ref.hpp"

namespace tarvix::py {

// The body of a Python-callable function: returns a new reference, or throws PythonError,
// tarvix::InternalFault or tarvix::AllocationRefused.
using Body = Ref (*)(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Runs `body(context)` inside the barrier. Returns its result as a new reference, or null with the
// Python error set. A fault in the barrier's own steps aborts the process.
PyObject* run_in_barrier(Ref (*body)(void* context), void* context) noexcept;

template <Body body>
PyObject* fault_barrier(PyObject* /*self*/, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    struct Call {
        PyObject* const* args;
        Py_ssize_t nargs;
        PyObject* kwnames;
    } call{args, nargs, kwnames};
    return run_in_barrier(
        [](void* context) {
            auto* c = static_cast<Call*>(context);
            return body(c->args, c->nargs, c->kwnames);
        },
        &call);
}

// InternalFaultException, created at first need (borrowed; lives for the process).
PyObject* internal_fault_type();

}  // namespace tarvix::py
