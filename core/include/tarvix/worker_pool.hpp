// The type-erased engine under tarvix/parallel.hpp: one process-wide pool of workers that run the
// pieces of a job. Use the maps in parallel.hpp rather than this directly.
#pragma once

#include <atomic>
#include <cstddef>

namespace tarvix::detail {

// Evaluates the units [begin, end) of a job in ascending order and returns how many results it
// wrote. May throw; a throw ends the piece.
using PieceFn = std::size_t (*)(void* body, std::size_t begin, std::size_t end);

// What one unit of a job cost, in nanoseconds, the last time a job of the same map ran; 0 until
// then. Shared by the threads that call that map, so only ever a hint.
using UnitCost = std::atomic<double>;

// Runs units [0, count) of a job. Creates the pool on first use (faults if that fails, then and on
// every later call). A job expected to finish sooner than a hand-over would pay (from `cost` and
// how recently the pool was busy) runs here, in order, and hands over what is left if it turns
// out slower; any other job is handed to the pool whole and this thread sleeps until it is done.
// Returns the sum of the pieces' write counts, or rethrows, without a second report, the fault of
// the lowest-index faulting unit.
std::size_t run_on_pool(std::size_t count, PieceFn run, void* body, UnitCost& cost);

// Whether run_on_pool starts a job of `count` units, each expected to cost `unit_ns` (0: not
// known yet), in the calling thread. `warm`: the workers are awake (one is still looking for work,
// or the last call ended just now), so a hand-over pays less.
bool starts_in_caller(std::size_t count, double unit_ns, bool warm) noexcept;

template <class Body>
std::size_t invoke_body(void* body, std::size_t begin, std::size_t end) {
    return (*static_cast<Body*>(body))(begin, end);
}

// One cost per map instantiation: the body type names the element function.
template <class Body>
inline UnitCost unit_cost{0.0};

template <class Body>
std::size_t run_body_on_pool(std::size_t count, Body& body) {
    return run_on_pool(count, &invoke_body<Body>, &body, unit_cost<Body>);
}

}  // namespace tarvix::detail
