// How a thread with nothing to do waits without sleeping.
#pragma once

#include <atomic>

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

}  // namespace tarvix::detail::pool
