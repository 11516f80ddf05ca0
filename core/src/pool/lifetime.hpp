// The pool's lifetime: made by the first call that needs it, then kept for the life of the
// process; a fork child starts over with a pool of its own.
#pragma once

#include <atomic>

#include "pool/scheduler.hpp"
#include "pool/sleeper.hpp"

namespace tarvix::detail::pool {

// Null until the pool is ready.
extern std::atomic<Pool*> the_pool;

// Makes the pool, or waits while another thread makes it; faults if it cannot be made, then and
// on every later call.
Pool& create_pool_or_wait();

inline Pool& acquire_pool() {
    if (Pool* pool = the_pool.load(std::memory_order_acquire)) return *pool;
    return create_pool_or_wait();
}

// The sleeper of this thread, which is not one of the pool's, for the jobs it hands over.
Sleeper& caller_sleeper();

}  // namespace tarvix::detail::pool
