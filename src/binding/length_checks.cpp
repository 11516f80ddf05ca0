/*
 * Compares the lengths of arrays that are used element by element and throws a Python ValueError
 * listing them when they differ. Equal lengths, zero included, return before any string is built.
 */
#include "binding/length_checks.hpp"

#include <Python.h>

#include <string>

#include "binding/py_error.hpp"

namespace tarvix::py {

// Lengths 3 and 4 of x and y give "x and y must have the same length (3 != 4)".
void check_len2(std::size_t len_a, std::size_t len_b, std::string_view name_a,
                std::string_view name_b) {
    if (len_a == len_b) return;
    throw_error(PyExc_ValueError, std::string(name_a) + " and " + std::string(name_b) +
                                      " must have the same length (" + std::to_string(len_a) +
                                      " != " + std::to_string(len_b) + ")");
}

void check_len3(std::size_t len_a, std::size_t len_b, std::size_t len_c, std::string_view name_a,
                std::string_view name_b, std::string_view name_c) {
    // Equality is transitive, so two comparisons cover the third pair; 5, 5, 4 fails at the
    // second.
    if (len_a == len_b && len_b == len_c) return;
    throw_error(PyExc_ValueError, std::string(name_a) + ", " + std::string(name_b) + ", and " +
                                      std::string(name_c) + " must have the same length (" +
                                      std::to_string(len_a) + ", " + std::to_string(len_b) + ", " +
                                      std::to_string(len_c) + ")");
}

// The names are unused; the parameter keeps the signature in line with same_length2 and
// same_length3.
void same_length4(const std::array<std::size_t, 4>& n, const std::array<std::string_view, 4>&) {
    if (n[1] == n[0] && n[2] == n[0] && n[3] == n[0]) return;
    throw_error(PyExc_ValueError, "All arrays must have the same length (got " +
                                      std::to_string(n[0]) + ", " + std::to_string(n[1]) + ", " +
                                      std::to_string(n[2]) + ", " + std::to_string(n[3]) + ")");
}

}  // namespace tarvix::py
