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
// every later call). A job that plan_job keeps in the calling thread runs here, in order, and
// hands over what is left if it turns out dearer; any other job is handed to the pool whole and
// this thread sleeps until it is done. Returns the sum of the pieces' write counts, or rethrows,
// without a second report, the fault of the lowest-index faulting unit.
std::size_t run_on_pool(std::size_t count, PieceFn run, void* body, UnitCost& cost);

// How a job runs: in the calling thread, or on `width` workers in pieces of at least `grain`
// units.
struct JobPlan {
    bool in_caller;
    std::size_t width;
    std::size_t grain;
};

// The plan for `count` units expected to cost `unit_ns` each (0: not known yet), on `workers`
// workers whose wake-up from sleep costs about `wake_ns`. A job is worth as many workers as it has
// shares of work worth several wake-ups each (and at least 20 us), up to `workers`; one worth
// fewer than two runs in the calling thread, as does every job when there is one worker or fewer
// than two units. One whose cost is not known yet starts there, to be measured. Pieces are worth
// at least 20 us.
JobPlan plan_job(std::size_t count, double unit_ns, double wake_ns, std::size_t workers) noexcept;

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
