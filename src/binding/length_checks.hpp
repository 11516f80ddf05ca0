// The ValueErrors of element-wise partner arrays whose lengths differ.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvix::py {

// "{a} and {b} must have the same length ({len_a} != {len_b})".
void check_len2(std::size_t len_a, std::size_t len_b, std::string_view name_a,
                std::string_view name_b);
// "{a}, {b}, and {c} must have the same length ({len_a}, {len_b}, {len_c})".
void check_len3(std::size_t len_a, std::size_t len_b, std::size_t len_c, std::string_view name_a,
                std::string_view name_b, std::string_view name_c);

// The two in the form of a driver's length check: lengths and names of the array parameters.
inline void same_length2(const std::array<std::size_t, 2>& n,
                         const std::array<std::string_view, 2>& names) {
    check_len2(n[0], n[1], names[0], names[1]);
}
inline void same_length3(const std::array<std::size_t, 3>& n,
                         const std::array<std::string_view, 3>& names) {
    check_len3(n[0], n[1], n[2], names[0], names[1], names[2]);
}
// Four partners, named in no message: "All arrays must have the same length (got {a}, {b}, {c},
// {d})".
void same_length4(const std::array<std::size_t, 4>& n, const std::array<std::string_view, 4>&);

}  // namespace tarvix::py
