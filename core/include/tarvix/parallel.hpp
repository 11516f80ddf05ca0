// Data-parallel maps on the process-wide worker pool.
//
// Contract (callers rely on every point):
// - parallel_map_range(n, element): returns a vector v of exactly n doubles, v[i] = element(i),
//   element: double(std::size_t). parallel_map_slice(x, element): v[i] = element(x[i]) for a
//   run x of doubles at any alignment, element: double(double).
// - parallel_map_blocks(n, block): v of exactly n doubles, written by one call
//   block(begin, end, v + begin) per piece [begin, end) of the job; block: void(std::size_t,
//   std::size_t, double*) writes the piece's end - begin results. For element loops that
//   vectorise across the piece, such as the element-wise blocks (tarvix/elementwise_block.hpp),
//   which the compiler vectorises in one body per instruction-set level.
// - parallel_map_grid(rows, cols, make_row): v of rows * cols doubles, flattened row-major:
//   v[k * cols + j] = make_row(k)(j). make_row(k) does a row's own work and returns the element
//   function of that row, double(std::size_t j); it runs once in every piece that reaches row k.
//   A product that does not fit a machine word faults "capacity overflow".
// - parallel_for_chunks(out, chunk_size, task): task(k, chunk) once for each chunk k of
//   chunk_size consecutive elements of out (the last may be shorter); task: void(std::size_t,
//   std::span<double>). chunk_size 0 faults "chunk_size must not be zero" before anything runs.
// - The first call of any of these maps creates the pool (an empty input too). If a worker cannot
//   be started, that call and every later one faults "The global thread pool has not been
//   initialized. <cause>". Jobs of one element (chunk), every job when the pool has one worker,
//   and jobs not worth two workers run in the calling thread, in ascending order: each worker a
//   job wakes must get work worth several wake-ups of a sleeping thread (as the pool measures
//   them; on the shared 15-core VM about 160 us of work), the cost per element or chunk being
//   learnt from earlier calls of the same map. One that turns out dearer hands its remaining
//   elements over. A handed-over job is evaluated by the workers only, on as many as it is worth,
//   while the calling thread sleeps. A call made from inside an element runs on that worker.
// - One allocation per map, in the calling thread, for n results; n >= 2^60 faults "capacity
//   overflow" and a refused allocation throws AllocationRefused, both before anything is
//   evaluated.
// - A fault in an element or task ends its piece (a job run in the calling thread is one piece);
//   every other piece still runs to its end or its first fault; the call then raises the fault
//   of the lowest-index element (chunk). The fault was reported where it was raised and is not
//   reported again. Any other exception thrown by an element or task becomes a fault with its
//   message, reported once where it was caught.
// - Elements and tasks run concurrently on several threads and must be safe to call so.
// - Every element's result is written before the call returns; a faulting map frees its vector.
// - Results do not depend on the worker count, the splitting or the order of completion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "tarvix/checked.hpp"
#include "tarvix/double_run.hpp"
#include "tarvix/fault.hpp"
#include "tarvix/result_vector.hpp"
#include "tarvix/worker_pool.hpp"

namespace tarvix {
namespace detail {

inline void finish_map(ResultVector& out, std::size_t n, std::size_t written) {
    if (written != n) {
        raise_fault("expected " + std::to_string(n) + " total writes, but got " +
                    std::to_string(written));
    }
    out.set_size(n);
}

}  // namespace detail

template <class Element>
ResultVector parallel_map_range(std::size_t n, Element&& element) {
    ResultVector out = ResultVector::with_capacity(n);
    double* const dst = out.data();
    auto body = [dst, &element](std::size_t begin, std::size_t end) -> std::size_t {
        for (std::size_t i = begin; i < end; ++i) dst[i] = element(i);
        return end - begin;
    };
    detail::finish_map(out, n, detail::run_body_on_pool(n, body));
    return out;
}

template <class Element>
ResultVector parallel_map_slice(DoubleRun x, Element&& element) {
    ResultVector out = ResultVector::with_capacity(x.size());
    double* const dst = out.data();
    auto body = [dst, x, &element](std::size_t begin, std::size_t end) -> std::size_t {
        for (std::size_t i = begin; i < end; ++i) dst[i] = element(x[i]);
        return end - begin;
    };
    detail::finish_map(out, x.size(), detail::run_body_on_pool(x.size(), body));
    return out;
}

template <class Block>
ResultVector parallel_map_blocks(std::size_t n, Block&& block) {
    ResultVector out = ResultVector::with_capacity(n);
    double* const dst = out.data();
    auto body = [dst, &block](std::size_t begin, std::size_t end) -> std::size_t {
        block(begin, end, dst + begin);
        return end - begin;
    };
    detail::finish_map(out, n, detail::run_body_on_pool(n, body));
    return out;
}

template <class MakeRow>
ResultVector parallel_map_grid(std::size_t rows, std::size_t cols, MakeRow&& make_row) {
    const std::size_t n = checked_mul(rows, cols);
    ResultVector out = ResultVector::with_capacity(n);
    double* const dst = out.data();
    auto body = [dst, cols, &make_row](std::size_t begin, std::size_t end) -> std::size_t {
        std::size_t k = begin / cols;
        std::size_t j = begin % cols;
        for (std::size_t i = begin; i < end; j = 0, ++k) {
            const auto row = make_row(k);
            const std::size_t row_end = std::min(end, i + (cols - j));
            for (; i < row_end; ++i, ++j) dst[i] = row(j);
        }
        return end - begin;
    };
    detail::finish_map(out, n, detail::run_body_on_pool(n, body));
    return out;
}

template <class Task>
void parallel_for_chunks(std::span<double> out, std::size_t chunk_size, Task&& task) {
    if (chunk_size == 0) raise_fault("chunk_size must not be zero");
    const std::size_t m = out.size();
    const std::size_t chunks = m / chunk_size + (m % chunk_size != 0 ? 1 : 0);
    auto body = [out, chunk_size, &task](std::size_t begin, std::size_t end) -> std::size_t {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t start = k * chunk_size;
            task(k, out.subspan(start, std::min(chunk_size, out.size() - start)));
        }
        return end - begin;
    };
    detail::run_body_on_pool(chunks, body);
}

}  // namespace tarvix
