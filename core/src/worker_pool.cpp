// The process-wide worker pool.
//
// Queues: every worker owns a mutex-guarded deque of pieces. The owner pushes and pops at the back
// (the most recently split, smallest piece); thieves take from the front (the oldest, largest).
// Jobs from threads outside the pool arrive whole in the injector queue.
//
// Idling: a worker without work spins on the work epoch (bumped by every push) for a short while,
// then sleeps on its own condition variable and joins the stack of sleepers. A push wakes the
// newest sleeper, but only when no idle worker is spinning, since a spinner will see the new epoch
// by itself.
//
// Splitting: a piece that starts on another thread than the one that split it off has been
// stolen, so more workers are evidently free: it resets its budget to at least the worker count.
// Otherwise a piece splits while its budget lasts, halving the budget each time. The splitter runs
// the lower half, then takes the upper half back unless it was stolen, in which case it helps with
// other pieces until the thief is done.
//
// Small jobs: a job from outside the pool that is expected to take less than a hand-over would
// cost it runs in the calling thread, as one piece, in ascending order. The expectation is the
// unit cost last seen for the same map times the unit count, against a budget of about 100 us
// (200 us once the workers have gone to sleep); a job run here raises that cost at most twofold.
// A job found dearer while it runs hands its remaining units over as a job of their own. Jobs of
// one unit always run in the calling thread.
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
using std::chrono::microseconds;

// Waiting threads spin with pause instructions for a moment, then mix in yields, then sleep. The
// yields matter: the system often wakes a thread on the waker's core, and a spinner that kept
// that core would delay the very worker (or caller) it waits for.
// An idle worker sleeps after this long without work.
constexpr microseconds worker_pause_phase{5};
constexpr microseconds worker_spin_limit{200};
// A waiting caller spins long enough to cover a sleeping worker's wake-up, then sleeps.
constexpr microseconds caller_pause_phase{2};
constexpr microseconds caller_spin_limit{100};

// A job runs in the calling thread while its expected cost stays below what handing it over
// would cost it. Measured with bench/bench_small_calls.py on a shared 15-core machine: back to
// back, a hand-over pays on 2 cores from about 40 us of work, but at 15 workers a 1000-element
// job (45 us) took 100 to 200 us when handed over; after the pool was idle, waking the workers
// costs 50 to 200 us more.
constexpr std::int64_t inline_budget_warm_ns = 100'000;
constexpr std::int64_t inline_budget_cold_ns = 200'000;
// Calls this close together count as back to back: the first hand-over wakes the workers and
// the next ones find them spinning.
constexpr std::int64_t back_to_back_gap_ns = 50'000;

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
    PieceFn run;
    void* body;
    std::size_t worker_count;
};

class WaitPoint;

// A range of a job's units. The root piece lives in the caller's frame, every other piece in the
// frame of the worker that split it off; whoever runs it must not touch it after completing it.
struct Piece {
    Piece(const Job* job_, std::size_t begin_, std::size_t end_, std::size_t budget_,
          const void* origin_, WaitPoint* waiter_) noexcept
        : job(job_), begin(begin_), end(end_), budget(budget_), origin(origin_), waiter(waiter_) {}

    const Job* job;
    std::size_t begin;
    std::size_t end;
    std::size_t budget;
    const void* origin;  // the thread that split it off (a Worker or a caller's WaitPoint)
    WaitPoint* waiter;   // set on the root piece only
    std::atomic<bool> done{false};
    Outcome outcome;
};

// Where a thread from outside the pool waits for its job. One per thread, made at its first
// hand-over and reused.
class WaitPoint {
  public:
    explicit WaitPoint(std::uint64_t generation) : generation_(generation) {}

    std::uint64_t generation() const noexcept { return generation_; }

    // Called by the owner before each hand-over; no worker holds a reference at that point.
    void arm() noexcept {
        state_.store(running, std::memory_order_relaxed);
        signalled_ = false;
    }

    void wait() noexcept {
        const auto start = Clock::now();
        for (unsigned round = 0;; ++round) {
            if (state_.load(std::memory_order_acquire) == done) return;
            if ((round & 31) == 0) {
                const auto waited = Clock::now() - start;
                if (waited >= caller_spin_limit) break;
                if (waited >= caller_pause_phase) {
                    sched_yield();
                    continue;
                }
            }
            cpu_relax();
        }
        std::unique_lock guard(lock_);
        int expected = running;
        if (state_.compare_exchange_strong(expected, asleep, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            wake_.wait(guard, [this] { return signalled_; });
        }
    }

    // Called by the worker that finished the job, after the last write of the job.
    void complete() noexcept {
        // If the owner is still spinning this exchange is the last touch: it may return and
        // destroy this object at once.
        if (state_.exchange(done, std::memory_order_acq_rel) == asleep) {
            std::lock_guard guard(lock_);
            signalled_ = true;
            wake_.notify_one();
        }
    }

  private:
    static constexpr int running = 0;
    static constexpr int asleep = 1;
    static constexpr int done = 2;

    std::atomic<int> state_{running};
    std::mutex lock_;
    std::condition_variable wake_;
    bool signalled_ = false;
    std::uint64_t generation_;
};

class Pool;

struct alignas(64) Worker {
    Pool* pool = nullptr;
    std::size_t index = 0;
    std::uint64_t rng = 0;  // owner only: where to start looking for a victim
    std::size_t depth = 0;  // owner only: split frames of run_piece on this thread's stack
    std::mutex lock;
    std::deque<Piece*> pieces;
    std::atomic<std::size_t> queued{0};  // pieces.size(), readable without the lock

    // Each worker sleeps on its own condition variable: waking one of many waiters on a shared
    // one costs several times a single wake-up.
    std::mutex sleep_lock;
    std::condition_variable sleep_wake;
    bool woken = false;

    void sleep() {
        std::unique_lock guard(sleep_lock);
        while (!woken) sleep_wake.wait(guard);
        woken = false;
    }

    void wake() {
        {
            std::lock_guard guard(sleep_lock);
            woken = true;
        }
        sleep_wake.notify_one();
    }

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

std::int64_t since(Clock::time_point start) noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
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

    // True while a worker is still looking for work, so that a hand-over reaches it at once.
    bool has_spinner() const noexcept { return spinning_.load(std::memory_order_relaxed) != 0; }

    // When the last call on this pool ended, in steady-clock ticks; a hint, raced freely.
    std::atomic<Clock::rep> last_call_end{0};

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
            for (Worker* sleeper : sleeping_) sleeper->wake();
            sleeping_.clear();
            sleeper_count_.store(0);
        }
        for (pthread_t thread : started) pthread_join(thread, nullptr);
        return error;
    }

    void inject(Piece* root) {
        {
            std::lock_guard guard(inject_lock_);
            injected_.push_back(root);
            injected_count_.store(injected_.size(), std::memory_order_relaxed);
        }
        announce();
    }

    // Runs a piece on `self` and reports its outcome to whoever waits for it.
    void execute(Piece* piece, Worker& self) {
        Outcome outcome = run_piece(*piece->job, piece->begin, piece->end, piece->budget,
                                    piece->origin != &self, self);
        WaitPoint* waiter = piece->waiter;
        piece->outcome = std::move(outcome);
        if (waiter != nullptr) {
            waiter->complete();
        } else {
            piece->done.store(true, std::memory_order_release);
        }
    }

    Outcome run_piece(const Job& job, std::size_t begin, std::size_t end, std::size_t budget,
                      bool migrated, Worker& self) {
        const std::size_t len = end - begin;
        if (len >= 2 && migrated) {
            budget = std::max(job.worker_count, budget / 2);
        } else if (len >= 2 && budget > 0) {
            budget /= 2;
        } else {
            return run_timed_leaf(job, begin, end);
        }
        const std::size_t mid = begin + len / 2;
        Piece upper(&job, mid, end, budget, &self, nullptr);
        ++self.depth;
        self.push(&upper);
        announce();
        Outcome lower = run_piece(job, begin, mid, budget, false, self);
        Outcome higher;
        if (self.take_back(&upper)) {
            higher = run_piece(job, mid, end, budget, false, self);
        } else {
            help_until(upper.done, self);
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
        if (Piece* piece = find_work(self, true)) return piece;
        spinning_.fetch_add(1);
        auto idle_since = Clock::now();
        for (;;) {
            const std::uint64_t seen = epoch_.load();
            if (Piece* piece = find_work(self, true)) {
                spinning_.fetch_sub(1);
                return piece;
            }
            bool moved = false;
            for (unsigned round = 0;; ++round) {
                if (epoch_.load(std::memory_order_relaxed) != seen) {
                    moved = true;
                    break;
                }
                if ((round & 31) == 0) {
                    if (stopping_.load(std::memory_order_relaxed)) break;
                    const auto idle = Clock::now() - idle_since;
                    if (idle >= worker_spin_limit) break;
                    if (idle >= worker_pause_phase) {
                        sched_yield();
                        continue;
                    }
                }
                cpu_relax();
            }
            if (moved) continue;
            {
                std::unique_lock guard(sleepers_lock_);
                // Ordered against announce(): either it sees this sleeper, or this sees its epoch.
                sleeper_count_.fetch_add(1);
                spinning_.fetch_sub(1);
                const bool asleep = epoch_.load() == seen && !stopping_.load();
                if (asleep) {
                    sleeping_.push_back(&self);
                } else {
                    sleeper_count_.fetch_sub(1);
                }
                guard.unlock();
                if (asleep) self.sleep();
                spinning_.fetch_add(1);
            }
            if (stopping_.load()) {
                spinning_.fetch_sub(1);
                return nullptr;
            }
            idle_since = Clock::now();
        }
    }

    // Waits for a stolen half without sleeping: the thief may need this worker's help, and the
    // wait is as short as the half. Past max_helping_depth it only waits.
    void help_until(const std::atomic<bool>& done, Worker& self) {
        const bool may_help = self.depth < max_helping_depth;
        unsigned idle_rounds = 0;
        while (!done.load(std::memory_order_acquire)) {
            if (Piece* piece = may_help ? find_work(self, false) : nullptr) {
                execute(piece, self);
                idle_rounds = 0;
            } else if (++idle_rounds < 64) {
                cpu_relax();
            } else {
                sched_yield();
            }
        }
    }

    // Tells the idle workers that a piece was queued.
    void announce() {
        epoch_.fetch_add(1);
        if (spinning_.load() != 0 || sleeper_count_.load() == 0) return;
        Worker* sleeper = nullptr;
        {
            std::lock_guard guard(sleepers_lock_);
            if (sleeping_.empty()) return;
            // The most recent sleeper: its core is the likeliest to be awake still.
            sleeper = sleeping_.back();
            sleeping_.pop_back();
            sleeper_count_.fetch_sub(1);
        }
        sleeper->wake();
    }

    std::vector<std::unique_ptr<Worker>> workers_;

    std::mutex inject_lock_;
    std::deque<Piece*> injected_;
    std::atomic<std::size_t> injected_count_{0};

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
// Bumped in every fork child, so that wait points of the parent are left alone.
std::atomic<std::uint64_t> fork_generation{0};

thread_local std::unique_ptr<WaitPoint> current_wait_point;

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

WaitPoint& wait_point() {
    const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (!current_wait_point || current_wait_point->generation() != generation) {
        // A wait point from before a fork may hold state of the parent's workers: leak it.
        (void)current_wait_point.release();
        current_wait_point = std::make_unique<WaitPoint>(generation);
    }
    return *current_wait_point;
}

// Hands units [begin, end) to the pool as one job and sleeps until it is done.
Outcome hand_over(Pool& pool, const Job& job, std::size_t begin, std::size_t end) {
    WaitPoint& waiter = wait_point();
    waiter.arm();
    Piece root(&job, begin, end, job.worker_count, &waiter, &waiter);
    pool.inject(&root);
    waiter.wait();
    return std::move(root.outcome);
}

bool pool_is_warm(Pool& pool, Clock::time_point now) {
    if (pool.has_spinner()) return true;
    const Clock::time_point last{
        Clock::duration(pool.last_call_end.load(std::memory_order_relaxed))};
    return now - last < std::chrono::nanoseconds(back_to_back_gap_ns);
}

// Runs the units here in ascending order, in blocks of doubling length, and hands the rest over
// once the budget is spent. Stops at the first fault, which is then the lowest-index one.
Outcome run_here(Pool& pool, const Job& job, std::size_t count, std::int64_t budget,
                 Clock::time_point start) {
    Outcome outcome;
    std::size_t begin = 0;
    for (std::size_t block = 1; begin < count; block *= 2) {
        const std::size_t end = begin + std::min(block, count - begin);
        join(outcome, run_leaf(job, begin, end));
        begin = end;
        if (outcome.fault) break;
        outcome.busy_ns = since(start);
        if (begin < count && outcome.busy_ns >= budget) {
            join(outcome, hand_over(pool, job, begin, count));
            break;
        }
    }
    return outcome;
}

}  // namespace

bool starts_in_caller(std::size_t count, double unit_ns, bool warm) noexcept {
    if (count < 2) return true;
    const auto budget = static_cast<double>(warm ? inline_budget_warm_ns : inline_budget_cold_ns);
    return unit_ns * static_cast<double>(count) < budget;
}

std::size_t run_on_pool(std::size_t count, PieceFn run, void* body, UnitCost& cost) {
    Pool& pool = acquire_pool();
    const Job job{run, body, pool.worker_count()};
    Outcome outcome;
    if (count < 2) {
        if (count == 1) outcome = run_leaf(job, 0, 1);
    } else if (Worker* self = current_worker; self != nullptr && self->pool == &pool) {
        // A job started from inside a piece: handing it over and sleeping could leave every
        // worker waiting, so this worker runs it as if it had been stolen.
        outcome = pool.run_piece(job, 0, count, job.worker_count, true, *self);
    } else {
        const auto start = Clock::now();
        const bool warm = pool_is_warm(pool, start);
        const std::int64_t budget = warm ? inline_budget_warm_ns : inline_budget_cold_ns;
        const double units = static_cast<double>(count);
        const bool ran_here = starts_in_caller(count, cost.load(std::memory_order_relaxed), warm);
        if (ran_here) {
            outcome = run_here(pool, job, count, budget, start);
        } else {
            outcome = hand_over(pool, job, 0, count);
        }
        // A faulting job stopped early: its time says nothing about the units' cost. Units run
        // by workers look dearer (caches to fill, cores shared), so they may only lower it. A job
        // run here may at most double it: one run that the system preempted would otherwise hand
        // the next calls over and wake every worker (a dearer job still hands over its rest).
        if (!outcome.fault) {
            const double seen = static_cast<double>(outcome.busy_ns) / units;
            const double known = cost.load(std::memory_order_relaxed);
            if (ran_here) {
                cost.store(known > 0.0 ? std::min(seen, 2.0 * known) : seen,
                           std::memory_order_relaxed);
            } else if (seen < known) {
                cost.store(seen, std::memory_order_relaxed);
            }
        }
        pool.last_call_end.store(Clock::now().time_since_epoch().count(),
                                 std::memory_order_relaxed);
    }
    if (outcome.fault) std::rethrow_exception(std::move(outcome.fault));
    return outcome.written;
}

}  // namespace tarvix::detail
