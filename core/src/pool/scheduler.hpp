// The scheduler of the process-wide worker pool.
//
// Queues: every worker owns a mutex-guarded deque of pieces. The owner pushes and pops at the back
// (the most recently split, smallest piece); thieves take from the front (the oldest, largest).
// Jobs from threads outside the pool arrive whole in the injector queue.
//
// What a hand-over costs: a thread asleep on a condition variable runs again only a while after
// it is woken: 10 to 50 us on the shared virtual machine this was tuned on (a vCPU that the host
// had parked takes up to a millisecond), a few on bare metal. The pool times every such wake-up,
// of a worker and of a waiting caller, and keeps their running median; the thresholds below are
// multiples of it, so they follow the machine and its load.
//
// Plans: plan_job decides from the map's learnt cost per unit and that wake-up cost how many
// workers a job is worth (its width): one per share of work worth piece_wakes wake-ups. A job
// worth fewer than two runs in the calling thread, as one piece, in ascending order, and raises
// that cost at most twofold; if it turns out dearer while it runs, it hands its remaining units
// over once the plan for them says so. Jobs of one unit, and every job when there is only one
// worker, run in the calling thread.
//
// Splitting: a job's first piece splits while its budget, the job's width, lasts, halving it each
// time; the splitter runs the lower half, then takes the upper half back unless it was stolen, in
// which case it helps with other pieces until the thief is done. A piece that starts on another
// thread than the one that split it off has been stolen, so more workers are evidently free: it
// resets its budget to at least the width. No piece is split below the plan's grain.
//
// Waking and idling: a push wakes the newest sleeper unless a worker spins (the spinner sees the
// new epoch by itself), and a job wakes no more sleepers than its width; the waker then yields
// once (see wake_sleeper). A spinner that takes a piece wakes a sleeper if more are queued. A
// worker without work spins on the work epoch for about two wake-ups' time, enough to see the next
// call of a loop come, then sleeps on its own condition variable; no more workers spin than the
// last job handed over was worth, and the others sleep at once. A caller that hands a job over
// sleeps at once (see hand_over). A woken worker that finds another on its core moves to a free
// one (see placement.hpp).
//
// Stack depth: a piece splits at most floor(log2 N) + 2 times in a row before its budget runs out,
// but helping stacks other pieces on top of the waiting frame, and unchecked that nesting grew
// with the job (over 100 frames deep at 64 workers). A worker already max_helping_depth split
// frames deep waits without helping, so a worker's stack holds at most max_helping_depth + 16
// split frames (N <= 65535), plus those of jobs that its elements start themselves.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pool/clock.hpp"
#include "pool/idle_wait.hpp"
#include "pool/job.hpp"
#include "pool/outcome.hpp"
#include "pool/piece.hpp"
#include "pool/placement.hpp"
#include "pool/sleeper.hpp"
#include "pool/worker.hpp"

namespace tarvix::detail::pool {

// The running median of wake-ups: its first value, its bounds, and the fraction by which each
// wake-up moves it towards its own time (so one delayed by milliseconds moves it no further).
inline constexpr double initial_wake_ns = 20'000;
inline constexpr double min_wake_ns = 1'000;
inline constexpr double max_wake_ns = 1'000'000;
inline constexpr double wake_step = 1.0 / 16;

// An idle worker spins for this many wake-ups' time, within these bounds, before it sleeps: in a
// loop of calls that is enough to see the next call come. It spins with pause instructions for
// spin_pause_ns, then yields between looks.
inline constexpr double spin_wakes = 2.0;
inline constexpr std::int64_t min_spin_ns = 2'000;
inline constexpr std::int64_t max_spin_ns = 100'000;
inline constexpr std::int64_t spin_pause_ns = 2'000;

// Waiting without helping cannot deadlock: a piece only ever waits for pieces started after it.
inline constexpr std::size_t max_helping_depth = 64;

class Pool {
  public:
    explicit Pool(std::size_t worker_count) : workers_(worker_count) {
        sleeping_.reserve(worker_count);
        for (std::size_t i = 0; i < worker_count; ++i) {
            workers_[i] = std::make_unique<Worker>();
            workers_[i]->pool = this;
            workers_[i]->index = i;
            workers_[i]->rng = 0x9e3779b97f4a7c15ULL * (i + 1);
        }
    }

    std::size_t worker_count() const noexcept { return workers_.size(); }

    // The running median of the wake-ups timed so far, in nanoseconds; a hint, raced freely.
    double wake_ns() const noexcept { return wake_ns_.load(std::memory_order_relaxed); }

    void note_wake(std::int64_t ns) noexcept {
        const double sample = static_cast<double>(ns);
        const double median = wake_ns_.load(std::memory_order_relaxed);
        const double step = sample > median ? 1.0 + wake_step : 1.0 - wake_step;
        wake_ns_.store(std::clamp(median * step, min_wake_ns, max_wake_ns),
                       std::memory_order_relaxed);
    }

    // Starts every worker; on failure stops those already running and returns the cause
    // (lifetime.cpp).
    std::string start(std::size_t stack_size);

    void inject(Piece* root) {
        wanted_.store(root->job->width, std::memory_order_relaxed);
        {
            std::lock_guard guard(inject_lock_);
            injected_.push_back(root);
            injected_count_.store(injected_.size(), std::memory_order_relaxed);
        }
        announce(*root->job);
    }

    // Runs a piece on `self` and reports its outcome to whoever waits for it.
    void execute(Piece* piece, Worker& self) {
        piece->outcome = run_piece(*piece->job, piece->begin, piece->end, piece->budget,
                                   piece->origin != &self.sleeper, self);
        finish(*piece);
    }

    Outcome run_piece(const Job& job, std::size_t begin, std::size_t end, std::size_t budget,
                      bool migrated, Worker& self) {
        const bool splits = end - begin >= 2 * job.grain;
        if (splits && migrated) {
            budget = std::max(job.width, budget / 2);
        } else if (splits && budget > 0) {
            budget /= 2;
        } else {
            return run_timed_leaf(job, begin, end);
        }
        const std::size_t mid = begin + (end - begin) / 2;
        Piece upper(&job, mid, end, budget, &self.sleeper);
        ++self.depth;
        self.push(&upper);
        announce(job);
        Outcome lower = run_piece(job, begin, mid, budget, false, self);
        Outcome higher;
        if (self.take_back(&upper)) {
            higher = run_piece(job, mid, end, budget, false, self);
        } else {
            help_until(upper, self);
            higher = std::move(upper.outcome);
        }
        --self.depth;
        // Halves join only once both ended, so the lowest faulting index wins.
        join(lower, std::move(higher));
        return lower;
    }

  private:
    // The thread start, in lifetime.cpp.
    static std::string describe_error(const char* what, int code);
    static std::size_t usable_stack_size(std::size_t requested);
    static void* worker_entry(void* arg);

    void worker_loop(Worker& self) {
        while (Piece* piece = next_piece(self)) execute(piece, self);
    }

    Piece* find_work(Worker& self, bool with_injected) {
        if (Piece* piece = self.pop_newest()) return piece;
        const std::size_t count = workers_.size();
        const std::size_t first = self.next_random() % count;
        for (std::size_t i = 0; i < count; ++i) {
            Worker& victim = *workers_[(first + i) % count];
            if (&victim == &self) continue;
            if (Piece* piece = victim.steal_oldest()) return piece;
        }
        if (!with_injected || injected_count_.load(std::memory_order_relaxed) == 0) return nullptr;
        std::lock_guard guard(inject_lock_);
        if (injected_.empty()) return nullptr;
        Piece* piece = injected_.front();
        injected_.pop_front();
        injected_count_.store(injected_.size(), std::memory_order_relaxed);
        return piece;
    }

    // The next piece for an idle worker, spinning and then sleeping until there is one; null once
    // the pool is stopping (only after a failed start).
    Piece* next_piece(Worker& self) {
        for (;;) {
            std::uint64_t seen = epoch_.load();
            if (Piece* piece = find_work(self, true)) return piece;
            const bool spins = claim_spin();
            if (spins) {
                if (Piece* piece = spin_for_work(self, seen)) return piece;
            }
            if (!stopping_.load()) sleep_unless_moved(self, seen, spins);
            if (stopping_.load()) return nullptr;
        }
    }

    bool claim_spin() noexcept {
        std::size_t count = spinning_.load();
        const std::size_t most = wanted_.load(std::memory_order_relaxed);
        while (count < most) {
            if (spinning_.compare_exchange_weak(count, count + 1)) return true;
        }
        return false;
    }

    // Watches the epoch for spin_limit_ns. Returns a piece, no longer counted as
    // spinning; or null, still counted, with `seen` the last epoch it looked for work at.
    Piece* spin_for_work(Worker& self, std::uint64_t& seen) {
        Piece* piece = nullptr;
        const auto look = [&] {
            if (epoch_.load(std::memory_order_relaxed) == seen) return Found::nothing;
            seen = epoch_.load();
            piece = find_work(self, true);
            return piece != nullptr ? Found::end : Found::nothing;
        };
        const auto stopping = [&] { return stopping_.load(std::memory_order_relaxed); };
        // Past a moment, let other threads of this core run: the system often wakes a thread on
        // the waker's core, often the one that this spinner waits for.
        if (!idle_wait(spin_limit_ns(), spin_pause_ns, look, stopping)) return nullptr;
        spinning_.fetch_sub(1);
        // The pushes this spinner was to notice may have left more pieces queued.
        if (spinning_.load() == 0 && has_queued_work() && piece->job->take_wake()) {
            wake_sleeper();
        }
        return piece;
    }

    // Sleeps until a push wakes this worker, unless the epoch has moved since `seen`.
    void sleep_unless_moved(Worker& self, std::uint64_t seen, bool spinning) {
        std::unique_lock guard(sleepers_lock_);
        // Ordered against announce(): either it sees this sleeper, or this sees its epoch.
        sleeper_count_.fetch_add(1);
        if (spinning) spinning_.fetch_sub(1);
        if (epoch_.load() != seen || stopping_.load()) {
            sleeper_count_.fetch_sub(1);
            return;
        }
        sleeping_.push_back(&self);
        guard.unlock();
        self.cpu.store(-1, std::memory_order_relaxed);
        note_wake(self.sleeper.sleep());
        spread_out(self, workers_);
    }

    bool has_queued_work() const noexcept {
        if (injected_count_.load() != 0) return true;
        return std::any_of(workers_.begin(), workers_.end(),
                           [](const auto& worker) { return worker->queued.load() != 0; });
    }

    // Waits for a stolen half. Meanwhile it helps with other pieces, since the thief may need
    // that; when there are none it spins for spin_limit_ns, then sleeps until the thief is done.
    // Past max_helping_depth it does not help.
    void help_until(Piece& stolen, Worker& self) {
        const bool may_help = self.depth < max_helping_depth;
        const std::int64_t limit = spin_limit_ns();
        const auto look = [&] {
            if (stolen.state.load(std::memory_order_acquire) == Sleeper::piece_done) {
                return Found::end;
            }
            Piece* piece = may_help ? find_work(self, false) : nullptr;
            if (piece == nullptr) return Found::nothing;
            execute(piece, self);
            return Found::work;
        };
        while (!idle_wait(limit, never_yield, look, [] { return false; })) {
            if (const std::int64_t woke = self.sleeper.sleep_until_done(stolen.state)) {
                note_wake(woke);
            }
        }
    }

    std::int64_t spin_limit_ns() const noexcept {
        return std::clamp(static_cast<std::int64_t>(spin_wakes * wake_ns()), min_spin_ns,
                          max_spin_ns);
    }

    // Tells the idle workers that a piece was queued.
    void announce(const Job& job) {
        epoch_.fetch_add(1);
        if (spinning_.load() == 0 && job.take_wake()) wake_sleeper();
    }

    void wake_sleeper() {
        if (sleeper_count_.load() == 0) return;
        Worker* sleeper = nullptr;
        {
            std::lock_guard guard(sleepers_lock_);
            if (sleeping_.empty()) return;
            // The most recent sleeper: its core is the likeliest to be awake still.
            sleeper = sleeping_.back();
            sleeping_.pop_back();
            sleeper_count_.fetch_sub(1);
        }
        sleeper->sleeper.wake();
        // The system may put the woken worker on this core rather than an idle one (so it did on
        // the virtual machine this was tuned on), where it would wait behind this thread: a job
        // of two 1 ms units handed over after idle took 2.1 ms. Yielding once lets them part.
        sched_yield();
    }

    std::vector<std::unique_ptr<Worker>> workers_;

    std::mutex inject_lock_;
    std::deque<Piece*> injected_;
    std::atomic<std::size_t> injected_count_{0};

    // Workers the job last handed over is worth: no more idle workers spin.
    std::atomic<std::size_t> wanted_{1};
    alignas(64) std::atomic<double> wake_ns_{initial_wake_ns};
    alignas(64) std::atomic<std::uint64_t> epoch_{0};
    alignas(64) std::atomic<std::size_t> spinning_{0};
    std::atomic<std::size_t> sleeper_count_{0};  // sleeping_.size()
    std::atomic<bool> stopping_{false};
    std::mutex sleepers_lock_;
    std::vector<Worker*> sleeping_;
};

}  // namespace tarvix::detail::pool
