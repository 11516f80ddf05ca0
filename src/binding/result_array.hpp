// Result arrays: a new one-dimensional float64 ndarray over the memory of a result vector,
// without a copy. The array's base, a BufferOwner, frees that memory with the last array.
#pragma once

#include "binding/py_ref.hpp"
#include "tarvix/result_vector.hpp"

namespace tarvix::py {

Ref into_result_array(ResultVector&& vector);

}  // namespace tarvix::py
