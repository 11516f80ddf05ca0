// A job as the pool sees it: the type-erased body, the plan it runs to, and its wake-ups.
#pragma once

#include <atomic>
#include <cstddef>

#include "tarvix/worker_pool.hpp"

namespace tarvix::detail::pool {

struct Job {
    Job(PieceFn run_, void* body_, std::size_t width_, std::size_t grain_) noexcept
        : run(run_), body(body_), width(width_), grain(grain_), wakes_left(width_) {}

    // Takes one of the job's wake-ups: its pushes wake no more sleepers than it is worth workers.
    bool take_wake() const noexcept {
        std::size_t left = wakes_left.load(std::memory_order_relaxed);
        while (left > 0) {
            if (wakes_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    PieceFn run;
    void* body;
    std::size_t width;  // workers the job is worth: the split budget of its first piece
    std::size_t grain;  // no piece is split below this many units
    mutable std::atomic<std::size_t> wakes_left;
};

}  // namespace tarvix::detail::pool
