// The register routines of the three submodules: each fills its new submodule with its
// functions in table order (throws PythonError or faults on the first failure).
#pragma once

#include <Python.h>

namespace tarvix::py {

void register_meteorology(PyObject* module);
void register_gradient(PyObject* module);
void register_interpolation(PyObject* module);

}  // namespace tarvix::py
