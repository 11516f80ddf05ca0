// The one NaN that results carry. No compiler promises which operand's NaN an operation passes on:
// additions and multiplications are commuted freely, and a vector loop is compiled apart from its
// scalar tail, so the sign and payload of a NaN would depend on the path its element took, and so
// on the worker count. Every result therefore leaves a function through quiet_nan_or, at its
// store: a NaN becomes QUIET_NAN, every other value keeps its bits.
#pragma once

#include <bit>
#include <cstdint>

namespace tarvix {

inline constexpr std::uint64_t quiet_nan_bits = 0x7FF8000000000000;
inline constexpr double quiet_nan = std::bit_cast<double>(quiet_nan_bits);

// x, or QUIET_NAN where x is a NaN; branch-free, so element loops that use it still vectorise.
// A choice between doubles, not bit_select: g++ 12 builds a select of 64-bit integers on a
// comparison of doubles only from SSE4.2 on, which left such loops scalar in the baseline body,
// while this one becomes a conditional move alone and a masked blend in every vector body.
[[gnu::always_inline]] inline double quiet_nan_or(double x) { return x == x ? x : quiet_nan; }

}  // namespace tarvix
