// Two doubles in one vector register, and element formulas staged around one call of the C
// library. Every lane is rounded as the scalar operation, so a formula written once for a double
// and for Lanes gives the same bits either way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tarvix/double_run.hpp"
#include "tarvix/quiet_nan.hpp"

namespace tarvix {

using Lanes = double __attribute__((vector_size(16)));

// Through memcpy: neither the input nor the output need be aligned.
inline Lanes load_lanes(const void* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
inline void store_lanes(double* to, Lanes v) { std::memcpy(to, &v, sizeof v); }

// quiet_nan_or in each lane.
inline Lanes quiet_nan_or(Lanes v) {
    using Mask = long long __attribute__((vector_size(16)));
    const Mask number = v == v;
    const Mask quiet = Mask{} + static_cast<long long>(quiet_nan_bits);
    return reinterpret_cast<Lanes>((number & reinterpret_cast<Mask>(v)) | (~number & quiet));
}

// v as a double, or in both lanes.
template <class T>
T splat(double v) {
    if constexpr (std::is_same_v<T, Lanes>) {
        return Lanes{v, v};
    } else {
        return v;
    }
}

// A formula around one call of the C library: F::call(double) is that call; F::argument(x...)
// and F::finish(value, x...) are templates over double and Lanes, with one x per input.
template <class F, class... X>
double staged(X... x) {
    return F::finish(F::call(F::argument(x...)), x...);
}

// An input of a block: an array, read at the element, or one value for every element.
inline Lanes lanes_at(const DoubleRun& x, std::size_t i) { return load_lanes(x.address(i)); }
inline Lanes lanes_at(double x, std::size_t) { return Lanes{x, x}; }
inline double value_at(const DoubleRun& x, std::size_t i) { return x[i]; }
inline double value_at(double x, std::size_t) { return x; }

// out[0, end - begin) from the elements [begin, end) of the inputs (a std::array or std::tuple of
// DoubleRun and double), in chunks that stay in the first-level cache: the arguments two lanes at
// a time into out, then the calls one after the other (they overlap better without the divisions
// between them), then the results two lanes at a time. A last odd element takes the scalar form.
template <class F, class Inputs>
void staged_inputs_block(const Inputs& x, std::size_t begin, std::size_t end, double* out) {
    constexpr std::size_t chunk = 256;
    const std::size_t pairs = (end - begin) & ~std::size_t{1};
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        for (std::size_t c = 0; c < pairs; c += chunk) {
            const std::size_t c_end = std::min(c + chunk, pairs);
            for (std::size_t i = c; i < c_end; i += 2) {
                store_lanes(out + i, F::argument(lanes_at(std::get<K>(x), begin + i)...));
            }
            for (std::size_t i = c; i < c_end; ++i) out[i] = F::call(out[i]);
            for (std::size_t i = c; i < c_end; i += 2) {
                store_lanes(out + i,
                            quiet_nan_or(F::finish(load_lanes(out + i),
                                                   lanes_at(std::get<K>(x), begin + i)...)));
            }
        }
        if (begin + pairs != end)
            out[pairs] = quiet_nan_or(staged<F>(value_at(std::get<K>(x), begin + pairs)...));
    }(std::make_index_sequence<std::tuple_size_v<Inputs>>{});
}

}  // namespace tarvix
