// A worker of the pool: its deque of pieces, the state only its own thread touches, and where it
// sleeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "pool/sleeper.hpp"

namespace tarvix::detail::pool {

class Pool;
struct Piece;

struct alignas(64) Worker {
    Pool* pool = nullptr;
    std::size_t index = 0;
    std::uint64_t rng = 0;  // owner only: where to start looking for a victim
    std::size_t depth = 0;  // owner only: split frames of run_piece on this thread's stack
    std::mutex lock;
    std::deque<Piece*> pieces;
    std::atomic<std::size_t> queued{0};  // pieces.size(), readable without the lock
    std::atomic<int> cpu{-1};            // where it runs while awake; -1 asleep or not known

    // Each worker sleeps on its own condition variable: waking one of many waiters on a shared
    // one costs several times a single wake-up.
    Sleeper sleeper;

    void push(Piece* piece) {
        std::lock_guard guard(lock);
        pieces.push_back(piece);
        queued.store(pieces.size(), std::memory_order_relaxed);
    }

    // Takes `piece` back if it is still the newest entry, i.e. nobody stole it.
    bool take_back(Piece* piece) {
        std::lock_guard guard(lock);
        if (pieces.empty() || pieces.back() != piece) return false;
        pieces.pop_back();
        queued.store(pieces.size(), std::memory_order_relaxed);
        return true;
    }

    Piece* pop_newest() { return take(true); }
    Piece* steal_oldest() { return take(false); }

    // The owner takes from the back, thieves from the front.
    Piece* take(bool newest) {
        if (queued.load(std::memory_order_relaxed) == 0) return nullptr;
        std::lock_guard guard(lock);
        if (pieces.empty()) return nullptr;
        Piece* piece = newest ? pieces.back() : pieces.front();
        if (newest) {
            pieces.pop_back();
        } else {
            pieces.pop_front();
        }
        queued.store(pieces.size(), std::memory_order_relaxed);
        return piece;
    }

    std::size_t next_random() noexcept {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<std::size_t>(rng);
    }
};

// The worker this thread is, if it is one.
inline thread_local Worker* current_worker = nullptr;

}  // namespace tarvix::detail::pool
