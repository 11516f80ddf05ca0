// Where the workers run. A worker woken after the pool has idled for a while is put on its
// waker's core, not on an idle one: on the virtual machine this was tuned on, the host parks idle
// vCPUs and the guest then counts them as busy. The workers then stay paired on half the cores
// from call to call: after any pause of 0.5 s, loops of 10^6-element calls on 15 workers ran 2.5
// times as slow (12 workers on 7 cores) for as long as they lasted. So a woken worker that finds
// another on its core moves to one of its allowed cores where none runs, by narrowing its
// affinity to that core and restoring it at once.
#pragma once

#include <sched.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pool/worker.hpp"

namespace tarvix::detail::pool {

inline bool cpu_taken(int cpu, const Worker& self,
                      const std::vector<std::unique_ptr<Worker>>& workers) noexcept {
    return std::any_of(workers.begin(), workers.end(), [&](const auto& worker) {
        return worker.get() != &self && worker->cpu.load(std::memory_order_relaxed) == cpu;
    });
}

// Called by `self`'s own thread when it wakes; records where it then runs.
inline void spread_out(Worker& self, const std::vector<std::unique_ptr<Worker>>& workers) {
    const int here = sched_getcpu();
    if (here < 0 || !cpu_taken(here, self, workers)) {
        self.cpu.store(here, std::memory_order_relaxed);
        return;
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int first = static_cast<int>(self.next_random() % CPU_SETSIZE);
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            const int target = (first + i) % CPU_SETSIZE;
            if (!CPU_ISSET(target, &allowed) || cpu_taken(target, self, workers)) continue;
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

}  // namespace tarvix::detail::pool
