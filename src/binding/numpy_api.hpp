// NumPy's C-API table, loaded by our own code at the first call that converts an array (never at
// import, so that scalar functions work without NumPy).
#pragma once

#include <Python.h>

#include <string>

// Struct layouts and flag values only; the table is fetched below, not through import_array.
#include <numpy/ndarraytypes.h>

namespace tarvix::py {

struct NumpyApi {
    PyTypeObject* array_type;
    unsigned char (*equiv_types)(PyArray_Descr*, PyArray_Descr*);
    PyObject* (*new_from_descr)(PyTypeObject*, PyArray_Descr*, int, const npy_intp*,
                                const npy_intp*, void*, int, PyObject*);
    int (*set_base_object)(PyArrayObject*, PyObject*);
    PyArray_Descr* float64;  // the native float64 descriptor, one reference held for the process
    unsigned feature_version;
    std::string multiarray_module;  // "numpy._core.multiarray" or "numpy.core.multiarray"
};

// The table, loaded at the first need. A failed load caches nothing of the failed step and
// faults "Failed to access NumPy array API capsule: <cause>".
const NumpyApi& load_numpy_api();

// Element size of any array's descriptor (its layout differs between NumPy 1 and 2).
npy_intp descr_element_size(const NumpyApi& api, PyArray_Descr* descr);

inline PyArrayObject_fields* array_fields(PyObject* array) {
    return reinterpret_cast<PyArrayObject_fields*>(array);
}

inline bool is_array(const NumpyApi& api, PyObject* object) {
    return Py_TYPE(object) == api.array_type || PyType_IsSubtype(Py_TYPE(object), api.array_type);
}

}  // namespace tarvix::py
