// The type-erased engine under tarvix/parallel.hpp: one process-wide pool of workers that run the
// pieces of a job. Use the maps in parallel.hpp rather than this directly.
#pragma once

#include <cstddef>

namespace tarvix::detail {

// Evaluates the units [begin, end) of a job in ascending order and returns how many results it
// wrote. May throw; a throw ends the piece.
using PieceFn = std::size_t (*)(void* body, std::size_t begin, std::size_t end);

// Runs units [0, count) of a job. Creates the pool on first use (faults if that fails, then and on
// every later call). Fewer than two units run here at once; otherwise the job is handed to the
// pool whole and this thread sleeps until it is done. Returns the sum of the pieces' write counts,
// or rethrows, without a second report, the fault of the lowest-index faulting unit.
std::size_t run_on_pool(std::size_t count, PieceFn run, void* body);

template <class Body>
std::size_t invoke_body(void* body, std::size_t begin, std::size_t end) {
    return (*static_cast<Body*>(body))(begin, end);
}

}  // namespace tarvix::detail
