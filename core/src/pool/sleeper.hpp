// The wait point of the pool: where a thread sleeps until another wakes it, and the states of a
// piece that its origin may sleep on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pool/clock.hpp"

namespace tarvix::detail::pool {

// Where a thread sleeps until another wakes it: one in each worker, one in each thread from
// outside the pool that has handed a job over.
class Sleeper {
  public:
    // Sleeps until woken; returns how long the wake-up took once sent.
    std::int64_t sleep() {
        std::unique_lock guard(lock_);
        return sleep_locked(guard);
    }

    // Sleeps until `state` is piece_done, unless it already is; returns how long the wake-up took
    // once sent, or 0 if this did not sleep. Whoever sets piece_done must wake this if it finds
    // piece_asleep (see finish).
    std::int64_t sleep_until_done(std::atomic<int>& state) {
        std::unique_lock guard(lock_);
        int expected = piece_running;
        if (!state.compare_exchange_strong(expected, piece_asleep, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            return 0;
        }
        return sleep_locked(guard);
    }

    void wake() {
        // Notified under the lock: once it is released the sleeper may return, and the owner of a
        // caller's sleeper may even end its thread.
        std::lock_guard guard(lock_);
        woken_ = true;
        woken_at_ = Clock::now();
        wake_.notify_one();
    }

    static constexpr int piece_running = 0;
    static constexpr int piece_asleep = 1;
    static constexpr int piece_done = 2;

  private:
    std::int64_t sleep_locked(std::unique_lock<std::mutex>& guard) {
        while (!woken_) wake_.wait(guard);
        woken_ = false;
        return since(woken_at_);
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool woken_ = false;
    Clock::time_point woken_at_;
};

}  // namespace tarvix::detail::pool
