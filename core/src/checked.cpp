/*
 * Guards that stop a bad index, range or size before it is used: a failed test goes to raise_fault
 * with the location passed in, so the report names that place and not this code.
 */
#include "tarvix/checked.hpp"

#include <cstdint>
#include <string>

#include "tarvix/fault.hpp"

namespace tarvix {

std::size_t checked_index(std::size_t index, std::size_t len, std::source_location where) {
    if (index >= len) {
        raise_fault("index out of bounds: the len is " + std::to_string(len) +
                        " but the index is " + std::to_string(index),
                    where);
    }
    return index;
}

void check_range(std::size_t start, std::size_t end, std::size_t len, std::source_location where) {
    // The order of the tests picks the message: on length 4, 7..5 reports its start and 3..2 the
    // crossed ends. An empty range at start == end == len passes.
    if (start > len) {
        raise_fault("range start index " + std::to_string(start) +
                        " out of range for slice of length " + std::to_string(len),
                    where);
    }
    if (end > len) {
        raise_fault("range end index " + std::to_string(end) +
                        " out of range for slice of length " + std::to_string(len),
                    where);
    }
    if (start > end) {
        raise_fault("slice index starts at " + std::to_string(start) + " but ends at " +
                        std::to_string(end),
                    where);
    }
}

std::size_t checked_mul(std::size_t a, std::size_t b, std::source_location where) {
    std::size_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) raise_fault("capacity overflow", where);
    return product;
}

std::size_t checked_byte_size(std::size_t count, std::size_t elem_size,
                              std::source_location where) {
    std::size_t bytes = 0;
    // A product can fit size_t and still be refused: with 64-bit sizes, 2^60 elements of 8 bytes
    // make 2^63 bytes, one more than PTRDIFF_MAX.
    if (__builtin_mul_overflow(count, elem_size, &bytes) || bytes > PTRDIFF_MAX) {
        raise_fault("capacity overflow", where);
    }
    return bytes;
}

}  // namespace tarvix
