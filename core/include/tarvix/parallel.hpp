// Data-parallel maps on the process-wide worker pool.
//
// Contract (callers rely on every point):
// - parallel_map_range(n, element): returns a vector v of exactly n doubles, v[i] = element(i),
//   element: double(std::size_t). parallel_map_slice(x, element): v[i] = element(x[i]),
//   element: double(double).
// - parallel_for_chunks(out, chunk_size, task): task(k, chunk) once for each chunk k of
//   chunk_size consecutive elements of out (the last may be shorter); task: void(std::size_t,
//   std::span<double>). chunk_size 0 faults "chunk_size must not be zero" before anything runs.
// - The first call of any of the three creates the pool (an empty input too). Jobs of fewer than
//   two elements (chunks) run at once in the calling thread; from two on the calling thread
//   evaluates nothing and sleeps until the job is done.
// - One allocation per map, in the calling thread, for n results; n >= 2^60 faults "capacity
//   overflow" before anything is evaluated.
// - A fault in an element or task ends its piece; every other piece still runs to its end or its
//   first fault; the call then raises the fault of the lowest-index element (chunk).
// - Results do not depend on the worker count, the splitting or the order of completion.
#pragma once

#include <cstddef>
#include <span>

#include "tarvix/result_vector.hpp"

namespace tarvix {

template <class Element>
ResultVector parallel_map_range(std::size_t n, Element&& element);

template <class Element>
ResultVector parallel_map_slice(std::span<const double> x, Element&& element);

template <class Task>
void parallel_for_chunks(std::span<double> out, std::size_t chunk_size, Task&& task);

}  // namespace tarvix
