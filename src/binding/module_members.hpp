// How functions and submodules reach Python: each name goes into the module's __all__, then
// becomes an attribute.
#pragma once

#include <Python.h>

#include <array>
#include <span>

namespace tarvix::py {

// CPython's fast-call-with-keywords signature: self, argument vector, positional count, keyword
// names.
using FastCallEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// A docstring kept in its table row, NUL-terminated, so that the row can build it at compile time
// (a longer one does not compile). It begins with the text signature, "name(params)\n--\n\n",
// from which CPython gives the function its inspect.signature.
using Docstring = std::array<char, 320>;

// The static definition of one Python-callable function.
struct FunctionDef {
    const char* name;
    FastCallEntry entry;  // its fault barrier
    int flags;
    Docstring doc;
};

inline constexpr int fastcall_flags = METH_FASTCALL | METH_KEYWORDS;

// Both throw PythonError (or fault) on failure. `module` and `submodule` are borrowed.
void add_module_function(PyObject* module, const FunctionDef& def);
void attach_submodule(PyObject* parent, PyObject* submodule);

// Adds every function of a table in order; the first failure ends it.
void register_functions(PyObject* module, std::span<const FunctionDef> table);

}  // namespace tarvix::py
