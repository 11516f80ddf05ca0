// Checked basic operations: every index, range and size that the system takes goes through one of
// these, so that a contradiction ends in an internal fault with a fixed message, never in memory
// outside a buffer.
#pragma once

#include <cstddef>
#include <source_location>

namespace tarvix {

// Largest element count of a double buffer whose byte size stays within PTRDIFF_MAX.
inline constexpr std::size_t max_double_count = std::size_t{1} << 60;

// Returns `index` if it is below `len`, else faults "index out of bounds: ...".
std::size_t checked_index(std::size_t index, std::size_t len,
                          std::source_location where = std::source_location::current());

// Faults unless start <= end <= len; the tests run start first, then end, then their order.
void check_range(std::size_t start, std::size_t end, std::size_t len,
                 std::source_location where = std::source_location::current());

// a * b, or the fault "capacity overflow" when the product does not fit a machine word.
std::size_t checked_mul(std::size_t a, std::size_t b,
                        std::source_location where = std::source_location::current());

// Byte size of `count` elements of `elem_size` bytes, or "capacity overflow" when it exceeds
// PTRDIFF_MAX.
std::size_t checked_byte_size(std::size_t count, std::size_t elem_size,
                              std::source_location where = std::source_location::current());

}  // namespace tarvix
