/*
 * Moves the buffer of a result vector into two Python objects: an owner that can free it and an
 * ndarray that points into it and keeps the owner as its base. The NumPy table and the owner type
 * are fetched before the vector gives up its parts, so a fault there leaves the buffer with the
 * vector. Between that release and the filled owner, the failure path has to free the buffer by
 * hand. Afterwards the owner's last reference does it through free_owner.
 */
#include "binding/result_array.hpp"

#include <string>

#include "binding/numpy_api.hpp"
#include "binding/py_error.hpp"

namespace tarvix::py {
namespace {

struct BufferOwner {
    PyObject_HEAD double* data;
    std::size_t size;
    std::size_t capacity;
    void (*free_buffer)(double* data, std::size_t capacity) noexcept;
};

// PyObject_New does not go through tp_new, so refusing here leaves into_result_array as the one
// maker of owners, and free_owner can rely on filled fields.
PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
    Ref name = Ref::steal(PyType_GetName(type));
    const char* text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
    if (text == nullptr) PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", text ? text : "<unknown>");
    return nullptr;
}

void free_owner(PyObject* object) {
    auto* owner = reinterpret_cast<BufferOwner*>(object);
    owner->free_buffer(owner->data, owner->capacity);
    // An instance of a heap type holds a reference to its type. The type is read before tp_free,
    // which ends the object, and released after it.
    PyTypeObject* type = Py_TYPE(object);
    type->tp_free(object);
    Py_DECREF(type);
}

PyType_Slot owner_slots[] = {
    {Py_tp_doc, const_cast<char*>("Owns the memory of a result array.")},
    {Py_tp_new, reinterpret_cast<void*>(&refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&free_owner)},
    {0, nullptr},
};

PyType_Spec owner_spec = {"tarvix_native.BufferOwner", sizeof(BufferOwner), 0, Py_TPFLAGS_DEFAULT,
                          owner_slots};

// Created at the first result array; one reference held for the process.
PyTypeObject* owner_type = nullptr;

PyTypeObject* buffer_owner_type() {
    if (owner_type == nullptr) {
        PyObject* type = PyType_FromSpec(&owner_spec);
        if (type == nullptr)
            fault_after_printing_error("failed to create type object for BufferOwner");
        owner_type = reinterpret_cast<PyTypeObject*>(type);
    }
    return owner_type;
}

}  // namespace

Ref into_result_array(ResultVector&& vector) {
    const NumpyApi& numpy = load_numpy_api();
    PyTypeObject* type = buffer_owner_type();
    const ResultVector::Parts parts = vector.release();
    auto* owner = PyObject_New(BufferOwner, type);
    if (owner == nullptr) {
        ResultVector::free_buffer(parts.data, parts.capacity);
        // The fault's text is the module's established one; the object is the BufferOwner.
        fault_with_pending_error("Failed to create slice container");
    }
    // PyObject_New leaves these fields unset; all four must be filled before a Ref holds the
    // owner, since dropping it runs free_owner.
    owner->data = parts.data;
    owner->size = parts.size;
    owner->capacity = parts.capacity;
    owner->free_buffer = &ResultVector::free_buffer;
    Ref owner_ref = Ref::steal(reinterpret_cast<PyObject*>(owner));

    const npy_intp dims[1] = {static_cast<npy_intp>(parts.size)};
    const npy_intp strides[1] = {sizeof(double)};
    Py_INCREF(numpy.float64);  // the array constructor steals the descriptor reference
    Ref array = Ref::steal(numpy.new_from_descr(numpy.array_type, numpy.float64, 1, dims, strides,
                                                parts.data, NPY_ARRAY_WRITEABLE, nullptr));
    if (!array) {
        // Drops the only reference, so the buffer is freed before the fault.
        owner_ref = Ref();
        fault_after_printing_error("Python API call failed");
    }
    // NumPy steals the owner reference even on failure, hence release() and no cleanup here.
    if (numpy.set_base_object(reinterpret_cast<PyArrayObject*>(array.get()), owner_ref.release()) <
        0) {
        fault_after_printing_error("Python API call failed");
    }
    return array;
}

}  // namespace tarvix::py
