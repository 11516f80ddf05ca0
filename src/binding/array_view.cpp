/*
 * Admits NumPy arrays as arguments without copying them and ties each one's registration to the
 * lifetime of a Float64ArrayView. Contiguity is tested separately, when the doubles are about to
 * be read.
 */
#include "binding/array_view.hpp"

#include <string>

#include "binding/borrow_registry.hpp"
#include "binding/numpy_api.hpp"
#include "binding/py_error.hpp"

namespace tarvix::py {

inline constexpr const char* expected_array_type = "ndarray[float64, 1-D]";

Float64ArrayView::~Float64ArrayView() {
    if (array_) release_readonly(array_.get());
}

Float64ArrayView extract_float64_array(PyObject* object) {
    const NumpyApi& numpy = load_numpy_api();
    bool accepted = is_array(numpy, object) && array_fields(object)->nd == 1;
    if (accepted) {
        PyArray_Descr* descr = array_fields(object)->descr;
        accepted = descr == numpy.float64 || numpy.equiv_types(descr, numpy.float64) != 0;
    }
    if (!accepted) {
        throw_error(PyExc_TypeError, "'" + type_qualname(object) +
                                         "' object cannot be converted to '" + expected_array_type +
                                         "'");
    }
    Ref array = Ref::borrow(object);
    // Registration comes before the view exists: if it throws, no destructor runs to release a
    // borrow that was never taken.
    acquire_readonly(object);
    return Float64ArrayView(std::move(array));
}

DoubleRun require_contiguous(const Float64ArrayView& view) {
    const PyArrayObject_fields* fields = array_fields(view.array());
    // In one dimension either flag will do; a slice such as a[::2] steps 16 bytes per 8-byte
    // element and is refused.
    if ((fields->flags & (NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_F_CONTIGUOUS)) == 0) {
        throw_error(PyExc_TypeError, "The given array is not contiguous");
    }
    return {fields->data, std::size_t(fields->dimensions[0])};
}

}  // namespace tarvix::py
