// Array arguments: read-only views of one-dimensional float64 NumPy arrays, registered in the
// shared borrow registry for as long as the call holds them.
#pragma once

#include <Python.h>

#include <cstddef>

#include "binding/py_ref.hpp"
#include "tarvix/double_run.hpp"

namespace tarvix::py {

class Float64ArrayView {
  public:
    Float64ArrayView(Float64ArrayView&& other) noexcept = default;
    Float64ArrayView& operator=(Float64ArrayView&&) = delete;
    Float64ArrayView(const Float64ArrayView&) = delete;
    // Unregisters the view, then drops its reference to the array.
    ~Float64ArrayView();

    PyObject* array() const noexcept { return array_.get(); }

  private:
    friend Float64ArrayView extract_float64_array(PyObject* object);
    explicit Float64ArrayView(Ref array) noexcept : array_(std::move(array)) {}
    Ref array_;
};

// An ndarray (or subclass) with one dimension and a float64-equivalent element type, never cast.
// Anything else throws the TypeError "'{type}' object cannot be converted to '...'".
Float64ArrayView extract_float64_array(PyObject* object);

// The view's doubles, read in place, or the TypeError "The given array is not contiguous".
DoubleRun require_contiguous(const Float64ArrayView& view);

}  // namespace tarvix::py
