// The pool's lifetime: its workers' start, its creation, and what a fork child forgets.
#include "pool/lifetime.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pool/scheduler.hpp"
#include "pool/sleeper.hpp"
#include "pool/worker.hpp"
#include "tarvix/env_config.hpp"
#include "tarvix/fault.hpp"

namespace tarvix::detail::pool {

// The workers' threads: a failure to start them is described for the fault that this and every
// later call raises.
std::string Pool::start(std::size_t stack_size) {
    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0) {
        return describe_error(" Failed to prepare worker thread attributes: ", rc);
    }
    std::string error;
    if (const int rc = pthread_attr_setstacksize(&attr, usable_stack_size(stack_size)); rc != 0) {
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

std::string Pool::describe_error(const char* what, int code) {
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return std::string(what) + text + " (os error " + std::to_string(code) + ")";
}

// The system refuses stacks below its minimum; round small requests up and align to pages.
std::size_t Pool::usable_stack_size(std::size_t requested) {
    std::size_t size = std::max(requested, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    const long page_size = sysconf(_SC_PAGESIZE);
    const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
    if (const std::size_t over = size % page; over != 0 && size <= SIZE_MAX - page) {
        size += page - over;
    }
    return size;
}

void* Pool::worker_entry(void* arg) {
    auto* self = static_cast<Worker*>(arg);
    current_worker = self;
    self->cpu.store(sched_getcpu(), std::memory_order_relaxed);
    self->pool->worker_loop(*self);
    return nullptr;
}

// Pool creation. The pool is made once and then lives as long as the process; only a fork child
// starts over (see forget_pool_after_fork).
std::atomic<Pool*> the_pool{nullptr};

namespace {

enum PoolState : int { no_pool = 0, creating = 1, ready = 2, failed = 3 };

std::atomic<int> pool_state{no_pool};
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

constexpr const char* not_initialized = "The global thread pool has not been initialized.";

[[noreturn]] void raise_not_initialized() {
    raise_fault(std::string(not_initialized) + *creation_failure);
}

}  // namespace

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

Sleeper& caller_sleeper() {
    const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (!current_caller || current_caller->generation != generation) {
        // A sleeper from before a fork may hold state of the parent's workers: leak it.
        (void)current_caller.release();
        current_caller = std::make_unique<CallerSleeper>(generation);
    }
    return current_caller->sleeper;
}

}  // namespace tarvix::detail::pool
