// The inline-run policy: whether a job runs in the calling thread or is handed to the workers,
// from the cost per unit learnt from earlier jobs of its map; and the entry point, run_on_pool.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "pool/clock.hpp"
#include "pool/job.hpp"
#include "pool/lifetime.hpp"
#include "pool/outcome.hpp"
#include "pool/piece.hpp"
#include "pool/scheduler.hpp"
#include "pool/sleeper.hpp"
#include "pool/worker.hpp"
#include "tarvix/worker_pool.hpp"

namespace tarvix::detail {

using namespace pool;

namespace {

// How a hand-over is planned (see plan_job), tuned with bench/bench_pool_sizes.py on the shared
// 15-core virtual machine (bench/README.md). A worker that a job wakes costs the machine CPU (its
// wake-up, the spin after its piece, at most spin_wakes wake-ups' time, and its sleep) and costs
// the job the wait until it starts. So each must get a share of the work worth piece_wakes
// wake-ups, counted at no more than the spin limit allows (a slower wake-up costs no more CPU),
// and late_wakes wake-ups in full. With piece_wakes at 4, loops of calls of 10^5 elements on 15
// workers took up to 1.9 times the CPU of one worker; at 6, some of those handed over ran slower
// than in the calling thread.
constexpr double piece_wakes = 8.0;
constexpr double late_wakes = 4.0;
// No piece is split below this much work: ten steals' worth between workers that are awake (a
// hand-over to a spinning worker and back takes about 2 us, see pool_handover_bench).
constexpr double min_piece_ns = 20'000;

// Hands units [begin, end) to the pool as one job and sleeps until it is done. At once: while
// this thread runs, its core looks busy, and the system places the workers woken for the job on
// the cores of the workers that woke them, where they queue (and stayed, in a loop of calls).
Outcome hand_over(Pool& pool, const Job& job, std::size_t begin, std::size_t end) {
    Sleeper& sleeper = caller_sleeper();
    Piece root(&job, begin, end, job.width, &sleeper);
    pool.inject(&root);
    if (const std::int64_t woke = sleeper.sleep_until_done(root.state)) pool.note_wake(woke);
    return std::move(root.outcome);
}

// Runs the units here in ascending order, in blocks of doubling length. Once they have taken as
// long as a piece is worth, the time so far gives their cost, and the rest is handed over if the
// plan for it says so. Stops at the first fault, which is then the lowest-index one.
Outcome run_here(Pool& pool, const Job& job, std::size_t count, Clock::time_point start) {
    Outcome outcome;
    std::size_t begin = 0;
    for (std::size_t block = 1; begin < count; block *= 2) {
        const std::size_t end = begin + std::min(block, count - begin);
        join(outcome, run_leaf(job, begin, end));
        begin = end;
        if (outcome.fault) break;
        outcome.busy_ns = since(start);
        const double wake_ns = pool.wake_ns();
        if (begin < count && static_cast<double>(outcome.busy_ns) >= piece_wakes * wake_ns) {
            const double unit_ns =
                static_cast<double>(outcome.busy_ns) / static_cast<double>(begin);
            const JobPlan rest = plan_job(count - begin, unit_ns, wake_ns, pool.worker_count());
            if (!rest.in_caller) {
                const Job tail{job.run, job.body, rest.width, rest.grain};
                join(outcome, hand_over(pool, tail, begin, count));
                break;
            }
        }
    }
    return outcome;
}

// A faulting job stopped early: its time says nothing about the units' cost. Units run by workers
// look dearer (caches to fill, cores shared), so they may only lower it. A job run here may at
// most double it: one run that the system preempted would otherwise hand the next calls over and
// wake workers for nothing (a dearer job still hands over its rest).
void learn_cost(UnitCost& cost, const Outcome& outcome, std::size_t count, bool ran_here) {
    if (outcome.fault) return;
    const double seen = static_cast<double>(outcome.busy_ns) / static_cast<double>(count);
    const double known = cost.load(std::memory_order_relaxed);
    if (ran_here) {
        cost.store(known > 0.0 ? std::min(seen, 2.0 * known) : seen, std::memory_order_relaxed);
    } else if (seen < known) {
        cost.store(seen, std::memory_order_relaxed);
    }
}

}  // namespace

JobPlan plan_job(std::size_t count, double unit_ns, double wake_ns, std::size_t workers) noexcept {
    const JobPlan here{true, 1, std::max<std::size_t>(count, 1)};
    if (count < 2 || workers < 2) return here;
    // Not known yet: run_here measures it and hands over what is left if that pays.
    if (!(unit_ns > 0.0)) return {true, workers, 1};
    const double units = static_cast<double>(count);
    const double spun_wake = std::min(wake_ns, static_cast<double>(max_spin_ns) / spin_wakes);
    const double share = std::max({piece_wakes * spun_wake, late_wakes * wake_ns, min_piece_ns});
    const double width =
        std::min(static_cast<double>(workers), std::floor(unit_ns * units / share));
    if (width < 2.0) return here;
    const double grain = std::min(std::ceil(min_piece_ns / unit_ns), units);
    return {false, static_cast<std::size_t>(width), static_cast<std::size_t>(grain)};
}

std::size_t run_on_pool(std::size_t count, PieceFn run, void* body, UnitCost& cost) {
    Pool& pool = acquire_pool();
    const JobPlan plan =
        plan_job(count, cost.load(std::memory_order_relaxed), pool.wake_ns(), pool.worker_count());
    const Job job{run, body, plan.width, plan.grain};
    Outcome outcome;
    if (count < 2) {
        if (count == 1) outcome = run_leaf(job, 0, 1);
    } else if (Worker* self = current_worker; self != nullptr && self->pool == &pool) {
        // A job started from inside a piece: handing it over and sleeping could leave every
        // worker waiting, so this worker runs it as if it had been stolen.
        outcome = pool.run_piece(job, 0, count, job.width, true, *self);
    } else {
        outcome = plan.in_caller ? run_here(pool, job, count, Clock::now())
                                 : hand_over(pool, job, 0, count);
        learn_cost(cost, outcome, count, plan.in_caller);
    }
    if (outcome.fault) std::rethrow_exception(std::move(outcome.fault));
    return outcome.written;
}

}  // namespace tarvix::detail
