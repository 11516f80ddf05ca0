// How a thread with nothing to do waits without sleeping: the idle loop of a worker that watches
// for new work and of a splitter that waits for its stolen half.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <limits>

#include "pool/clock.hpp"

namespace tarvix::detail::pool {

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// What one look of an idle wait found.
enum class Found {
    nothing,  // pause, then look again
    work,     // work, which the look did: the idle time starts over
    end,      // the end of the wait
};

// For an idle wait that never yields its core.
inline constexpr std::int64_t never_yield = std::numeric_limits<std::int64_t>::max();

// Looks until a look ends the wait, pausing between looks. It reads the clock at every 32nd look
// only: there it gives up once quit() holds or `limit` ns have passed without work, and from
// `yield_after` ns without work on it yields the core there instead of pausing. Returns whether a
// look ended the wait.
template <class Look, class Quit>
bool idle_wait(std::int64_t limit, std::int64_t yield_after, Look&& look, Quit&& quit) {
    auto idle_since = Clock::now();
    for (unsigned round = 1;; ++round) {
        const Found found = look();
        if (found == Found::end) return true;
        if (found == Found::work) {
            idle_since = Clock::now();
            continue;
        }
        if ((round & 31) == 0) {
            const std::int64_t idle = since(idle_since);
            if (quit() || idle >= limit) return false;
            if (idle >= yield_after) {
                sched_yield();
                continue;
            }
        }
        cpu_relax();
    }
}

}  // namespace tarvix::detail::pool
