// The element loop of a formula whose result element i depends on element i of its inputs only:
// one loop template, built once per instruction-set level and vectorised across elements. The
// source that instantiates it is compiled for vectorisation (tarvix_vectorise_sources).
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "tarvix/lanes.hpp"
#include "tarvix/quiet_nan.hpp"
#include "tarvix/vector_clones.hpp"

namespace tarvix {

// Kernel of element i of every input.
template <auto Kernel, class Inputs, std::size_t... K>
[[gnu::always_inline]] inline double kernel_at(const Inputs& x, std::size_t i,
                                               std::index_sequence<K...>) {
    return Kernel(value_at(std::get<K>(x), i)...);
}

// out[0, end - begin) from the elements [begin, end) of the inputs (a std::array or std::tuple of
// DoubleRun and double), each result through quiet_nan_or at its store. The loop vectorises only
// with the kernel inlined into it.
template <auto Kernel, class Inputs>
TARVIX_VECTOR_CLONES void elementwise_block(const Inputs& x, std::size_t begin, std::size_t end,
                                            double* out) {
    constexpr std::make_index_sequence<std::tuple_size_v<Inputs>> inputs{};
    for (std::size_t i = begin; i < end; ++i) {
        out[i - begin] = quiet_nan_or(kernel_at<Kernel>(x, i, inputs));
    }
}

}  // namespace tarvix
