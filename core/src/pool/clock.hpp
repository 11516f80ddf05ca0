// The pool's clock: wake-ups, spins and the cost of units are all timed on it.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarvix::detail::pool {

using Clock = std::chrono::steady_clock;

inline std::int64_t since(Clock::time_point start) noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

}  // namespace tarvix::detail::pool
