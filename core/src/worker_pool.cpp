// The process-wide worker pool.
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
// one (see spread_out).
//
// Stack depth: a piece splits at most floor(log2 N) + 2 times in a row before its budget runs out,
// but helping stacks other pieces on top of the waiting frame, and unchecked that nesting grew
// with the job (over 100 frames deep at 64 workers). A worker already max_helping_depth split
// frames deep waits without helping, so a worker's stack holds at most max_helping_depth + 16
// split frames (N <= 65535), plus those of jobs that its elements start themselves.
#include "tarvix/worker_pool.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tarvix/env_config.hpp"
#include "tarvix/fault.hpp"

namespace tarvix::detail {
namespace {

using Clock = std::chrono::steady_clock;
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

// The running median of wake-ups: its first value, its bounds, and the fraction by which each
// wake-up moves it towards its own time (so one delayed by milliseconds moves it no further).
constexpr double initial_wake_ns = 20'000;
constexpr double min_wake_ns = 1'000;
constexpr double max_wake_ns = 1'000'000;
constexpr double wake_step = 1.0 / 16;

// An idle worker spins for this many wake-ups' time, within these bounds, before it sleeps: in a
// loop of calls that is enough to see the next call come. It spins with pause instructions for
// spin_pause_ns, then yields between looks.
constexpr double spin_wakes = 2.0;
constexpr std::int64_t min_spin_ns = 2'000;
constexpr std::int64_t max_spin_ns = 100'000;
constexpr std::int64_t spin_pause_ns = 2'000;

// Waiting without helping cannot deadlock: a piece only ever waits for pieces started after it.
constexpr std::size_t max_helping_depth = 64;

constexpr const char* not_initialized = "The global thread pool has not been initialized.";

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

struct Outcome {
    std::size_t written = 0;
    std::exception_ptr fault;
    std::int64_t busy_ns = 0;  // time spent in the job's own code
};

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

std::int64_t since(Clock::time_point start) noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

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
void finish(Piece& piece) {
    Sleeper* const origin = piece.origin;
    // Unless the origin sleeps, this exchange is the last touch: it may return and end the
    // piece's frame at once.
    if (piece.state.exchange(Sleeper::piece_done, std::memory_order_acq_rel) ==
        Sleeper::piece_asleep) {
        origin->wake();
    }
}

class Pool;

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

thread_local Worker* current_worker = nullptr;

std::exception_ptr fault_from(std::string message) {
    try {
        raise_fault(std::move(message));
    } catch (...) {
        return std::current_exception();
    }
}

// Nothing thrown by a job may leave a piece: faults are carried, anything else becomes one.
Outcome run_leaf(const Job& job, std::size_t begin, std::size_t end) {
    Outcome outcome;
    try {
        outcome.written = job.run(job.body, begin, end);
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must keep unwinding
    } catch (const InternalFault&) {
        outcome.fault = std::current_exception();
    } catch (const std::exception& error) {
        outcome.fault = fault_from(error.what());
    } catch (...) {
        outcome.fault = fault_from("a parallel task threw an exception of unknown type");
    }
    return outcome;
}

Outcome run_timed_leaf(const Job& job, std::size_t begin, std::size_t end) {
    const auto start = Clock::now();
    Outcome outcome = run_leaf(job, begin, end);
    outcome.busy_ns = since(start);
    return outcome;
}

// Adds the outcome of the units after `lower`'s to it; the lower fault wins.
void join(Outcome& lower, Outcome&& higher) {
    lower.written += higher.written;
    lower.busy_ns += higher.busy_ns;
    if (!lower.fault) lower.fault = std::move(higher.fault);
}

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

    // Starts every worker; on failure stops those already running and returns the cause.
    std::string start(std::size_t stack_size) {
        pthread_attr_t attr;
        if (const int rc = pthread_attr_init(&attr); rc != 0) {
            return describe_error(" Failed to prepare worker thread attributes: ", rc);
        }
        std::string error;
        if (const int rc = pthread_attr_setstacksize(&attr, usable_stack_size(stack_size));
            rc != 0) {
            error = describe_error(" Failed to set the worker stack size: ", rc);
        }
        std::vector<pthread_t> started;
        for (std::size_t i = 0; error.empty() && i < workers_.size(); ++i) {
            pthread_t thread;
            if (const int rc = pthread_create(&thread, &attr, &worker_entry, workers_[i].get());
                rc != 0) {
                error = describe_error(" Failed to spawn worker thread: ", rc);
            } else {
                started.push_back(thread);
            }
        }
        pthread_attr_destroy(&attr);
        if (error.empty()) {
            for (pthread_t thread : started) pthread_detach(thread);
            return error;
        }
        stopping_.store(true);
        {
            std::lock_guard guard(sleepers_lock_);
            for (Worker* sleeper : sleeping_) sleeper->sleeper.wake();
            sleeping_.clear();
            sleeper_count_.store(0);
        }
        for (pthread_t thread : started) pthread_join(thread, nullptr);
        return error;
    }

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
    static std::string describe_error(const char* what, int code) {
        char buffer[256];
        const char* text = strerror_r(code, buffer, sizeof buffer);
        return std::string(what) + text + " (os error " + std::to_string(code) + ")";
    }

    // The system refuses stacks below its minimum; round small requests up and align to pages.
    static std::size_t usable_stack_size(std::size_t requested) {
        std::size_t size = std::max(requested, static_cast<std::size_t>(PTHREAD_STACK_MIN));
        const long page_size = sysconf(_SC_PAGESIZE);
        const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
        if (const std::size_t over = size % page; over != 0 && size <= SIZE_MAX - page) {
            size += page - over;
        }
        return size;
    }

    static void* worker_entry(void* arg) {
        auto* self = static_cast<Worker*>(arg);
        current_worker = self;
        self->cpu.store(sched_getcpu(), std::memory_order_relaxed);
        self->pool->worker_loop(*self);
        return nullptr;
    }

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
        const std::int64_t limit = spin_limit_ns();
        const auto start = Clock::now();
        for (unsigned round = 1;; ++round) {
            if (epoch_.load(std::memory_order_relaxed) != seen) {
                seen = epoch_.load();
                if (Piece* piece = find_work(self, true)) {
                    spinning_.fetch_sub(1);
                    // The pushes this spinner was to notice may have left more pieces queued.
                    if (spinning_.load() == 0 && has_queued_work() && piece->job->take_wake()) {
                        wake_sleeper();
                    }
                    return piece;
                }
            }
            if ((round & 31) == 0) {
                const std::int64_t spun = since(start);
                if (stopping_.load(std::memory_order_relaxed) || spun >= limit) return nullptr;
                // Past a moment, let other threads of this core run: the system often wakes a
                // thread on the waker's core, often the one that this spinner waits for.
                if (spun >= spin_pause_ns) {
                    sched_yield();
                    continue;
                }
            }
            cpu_relax();
        }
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
        spread_out(self);
    }

    // A worker woken after the pool has idled for a while is put on its waker's core, not on an
    // idle one: on the virtual machine this was tuned on, the host parks idle vCPUs and the guest
    // then counts them as busy. The workers stay paired on half the cores from call to call:
    // after any pause of 0.5 s, loops of 10^6-element calls on 15 workers ran 2.5 times as slow
    // (12 workers on 7 cores) for as long as they lasted. So a woken worker that finds another
    // on its core moves to one of its allowed cores where none runs, by narrowing its affinity to
    // that core and restoring it at once.
    void spread_out(Worker& self) {
        const int here = sched_getcpu();
        if (here < 0 || !cpu_taken(here, self)) {
            self.cpu.store(here, std::memory_order_relaxed);
            return;
        }
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            const int first = static_cast<int>(self.next_random() % CPU_SETSIZE);
            for (int i = 0; i < CPU_SETSIZE; ++i) {
                const int target = (first + i) % CPU_SETSIZE;
                if (!CPU_ISSET(target, &allowed) || cpu_taken(target, self)) continue;
                cpu_set_t only;
                CPU_ZERO(&only);
                CPU_SET(target, &only);
                if (sched_setaffinity(0, sizeof only, &only) == 0) {
                    sched_setaffinity(0, sizeof allowed, &allowed);
                }
                break;
            }
        }
        self.cpu.store(sched_getcpu(), std::memory_order_relaxed);
    }

    bool cpu_taken(int cpu, const Worker& self) const noexcept {
        return std::any_of(workers_.begin(), workers_.end(), [&](const auto& worker) {
            return worker.get() != &self && worker->cpu.load(std::memory_order_relaxed) == cpu;
        });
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
        auto idle_since = Clock::now();
        for (unsigned round = 1;
             stolen.state.load(std::memory_order_acquire) != Sleeper::piece_done; ++round) {
            if (Piece* piece = may_help ? find_work(self, false) : nullptr) {
                execute(piece, self);
                idle_since = Clock::now();
            } else if ((round & 31) == 0 && since(idle_since) >= limit) {
                if (const std::int64_t woke = self.sleeper.sleep_until_done(stolen.state)) {
                    note_wake(woke);
                }
            } else {
                cpu_relax();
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

// Pool creation. The pool is made once and then lives as long as the process; only a fork child
// starts over (see forget_pool_after_fork).
enum PoolState : int { no_pool = 0, creating = 1, ready = 2, failed = 3 };

std::atomic<int> pool_state{no_pool};
std::atomic<Pool*> the_pool{nullptr};
// Written by the creating thread before it publishes `failed`.
const std::string* creation_failure = nullptr;
// Read by the creating thread only; kept across fork, so a child uses its parent's settings.
PoolConfig pool_config{};
bool pool_config_read = false;
bool fork_handler_installed = false;
// Bumped in every fork child, so that the sleepers of the parent's callers are left alone.
std::atomic<std::uint64_t> fork_generation{0};

// The sleeper of a thread from outside the pool, made at its first hand-over, and the fork
// generation it was made in.
struct CallerSleeper {
    explicit CallerSleeper(std::uint64_t generation_) : generation(generation_) {}
    std::uint64_t generation;
    Sleeper sleeper;
};
thread_local std::unique_ptr<CallerSleeper> current_caller;

// The child has only the forking thread. The parent's pool, its workers' queues and any lock they
// held are left untouched (leaked); the next call makes a pool of the child's own. A failed
// creation stays failed: the child inherits the settings that made it fail.
void forget_pool_after_fork() noexcept {
    if (pool_state.load(std::memory_order_relaxed) != failed) {
        the_pool.store(nullptr, std::memory_order_relaxed);
        pool_state.store(no_pool, std::memory_order_relaxed);
    }
    fork_generation.fetch_add(1, std::memory_order_relaxed);
    current_worker = nullptr;
}

[[noreturn]] void raise_not_initialized() {
    raise_fault(std::string(not_initialized) + *creation_failure);
}

Pool& create_pool_or_wait() {
    for (;;) {
        int state = pool_state.load(std::memory_order_acquire);
        if (state == ready) return *the_pool.load(std::memory_order_acquire);
        if (state == failed) raise_not_initialized();
        if (state == creating) {
            sched_yield();
            continue;
        }
        if (!pool_state.compare_exchange_strong(state, creating, std::memory_order_acquire))
            continue;
        if (!fork_handler_installed) {
            pthread_atfork(nullptr, nullptr, &forget_pool_after_fork);
            fork_handler_installed = true;
        }
        if (!pool_config_read) {
            pool_config = read_pool_config();
            pool_config_read = true;
        }
        auto* pool = new Pool(pool_config.worker_count);  // never freed: the pool is never stopped
        std::string error = pool->start(pool_config.stack_size);
        if (!error.empty()) {
            // Its stopped workers have been joined; it stays allocated so nothing dangles.
            creation_failure = new std::string(std::move(error));
            pool_state.store(failed, std::memory_order_release);
            raise_not_initialized();
        }
        the_pool.store(pool, std::memory_order_release);
        pool_state.store(ready, std::memory_order_release);
        return *pool;
    }
}

Pool& acquire_pool() {
    if (Pool* pool = the_pool.load(std::memory_order_acquire)) return *pool;
    return create_pool_or_wait();
}

Sleeper& caller_sleeper() {
    const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (!current_caller || current_caller->generation != generation) {
        // A sleeper from before a fork may hold state of the parent's workers: leak it.
        (void)current_caller.release();
        current_caller = std::make_unique<CallerSleeper>(generation);
    }
    return current_caller->sleeper;
}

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
