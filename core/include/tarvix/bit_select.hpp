// A branch-free choice between two doubles.
#pragma once

#include <bit>
#include <cstdint>

namespace tarvix {

// a where c holds, b elsewhere, by masking the bits: the compiler turns neither this nor the
// comparison feeding it back into a branch, and a loop of them vectorises on targets without
// mask registers (g++ 12 leaves a loop with a ?: between doubles scalar there).
[[gnu::always_inline]] inline double bit_select(bool c, double a, double b) {
    const std::uint64_t m = std::uint64_t{0} - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) |
                                 (std::bit_cast<std::uint64_t>(b) & ~m));
}

}  // namespace tarvix
