// A piece: a range of a job's units, queued, run and waited for as one.
#pragma once

#include <atomic>
#include <cstddef>

#include "pool/job.hpp"
#include "pool/outcome.hpp"
#include "pool/sleeper.hpp"

namespace tarvix::detail::pool {

// A range of a job's units. The root piece lives in the caller's frame, every other piece in the
// frame of the worker that split it off; whoever runs it must not touch it after finishing it.
struct Piece {
    Piece(const Job* job_, std::size_t begin_, std::size_t end_, std::size_t budget_,
          Sleeper* origin_) noexcept
        : job(job_), begin(begin_), end(end_), budget(budget_), origin(origin_) {}

    const Job* job;
    std::size_t begin;
    std::size_t end;
    std::size_t budget;
    Sleeper* origin;  // of the thread that split it off or handed it over, which waits for it
    std::atomic<int> state{Sleeper::piece_running};
    Outcome outcome;
};

// Called by the thread that ran the piece, after its last write and its outcome.
inline void finish(Piece& piece) {
    Sleeper* const origin = piece.origin;
    // Unless the origin sleeps, this exchange is the last touch: it may return and end the
    // piece's frame at once.
    if (piece.state.exchange(Sleeper::piece_done, std::memory_order_acq_rel) ==
        Sleeper::piece_asleep) {
        origin->wake();
    }
}

}  // namespace tarvix::detail::pool
