// One driver per call shape: matching, conversion, the checks in their order of precedence, the
// evaluation and the result. A function is then its kernel and one table row.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

#include "args.hpp"
#include "array_view.hpp"
#include "fault_barrier.hpp"
#include "module_members.hpp"
#include "py_error.hpp"
#include "py_ref.hpp"
#include "result_array.hpp"
#include "tarvix/parallel.hpp"

namespace tarvix::py {

template <class F>
struct KernelArity;
template <class... Args>
struct KernelArity<double (*)(Args...)> {
    static constexpr std::size_t value = sizeof...(Args);
};
template <auto Kernel>
inline constexpr std::size_t kernel_arity = KernelArity<decltype(Kernel)>::value;

// Throws the function's ValueError when element-wise partner arrays differ in length.
template <std::size_t N>
using LengthCheck = void (*)(const std::array<std::size_t, N>& lengths);

// The array arguments of one call, converted in parameter order. The views are released last
// extracted first, on every path (array elements are destroyed in reverse order).
template <std::size_t N>
class ArrayArgs {
  public:
    ArrayArgs(const ArgSpec& spec, const ArgSlots& slots) {
        for (std::size_t i = 0; i < N; ++i) {
            views_[i].emplace(convert_argument(spec.params[i], slots[i], &extract_float64_array));
        }
    }

    // Tested only once every argument is converted, in parameter order.
    std::array<DoubleRun, N> contiguous() const {
        std::array<DoubleRun, N> data;
        for (std::size_t i = 0; i < N; ++i) data[i] = require_contiguous(*views_[i]);
        return data;
    }

  private:
    std::array<std::optional<Float64ArrayView>, N> views_;
};

template <std::size_t N>
std::array<std::size_t, N> lengths_of(const std::array<DoubleRun, N>& data) {
    std::array<std::size_t, N> lengths;
    for (std::size_t i = 0; i < N; ++i) lengths[i] = data[i].size();
    return lengths;
}

// A scalar form: N floats in, one float out, computed in the calling thread.
template <const ArgSpec& Spec, auto Kernel>
Ref scalar_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr std::size_t n = kernel_arity<Kernel>;
    static_assert(n == Spec.count);
    const ArgSlots slots = parse_call_args(Spec, args, nargs, kwnames);
    std::array<double, n> x;
    for (std::size_t i = 0; i < n; ++i)
        x[i] = convert_argument(Spec.params[i], slots[i], &extract_float);
    return float_result(std::apply(Kernel, x));
}

// An array form over N element-wise partner arrays: element i of the result is
// Kernel(x0[i], ..., x{N-1}[i]), evaluated on the worker pool.
template <const ArgSpec& Spec, auto Kernel, LengthCheck<kernel_arity<Kernel>> check = nullptr>
Ref elementwise_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr std::size_t n = kernel_arity<Kernel>;
    static_assert(n == Spec.count && (n == 1 || check != nullptr));
    const ArgSlots slots = parse_call_args(Spec, args, nargs, kwnames);
    const ArrayArgs<n> arrays(Spec, slots);
    const auto x = arrays.contiguous();
    if constexpr (n == 1) {
        return into_result_array(parallel_map_slice(x[0], Kernel));
    } else {
        check(lengths_of(x));
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return into_result_array(parallel_map_range(
                x[0].size(), [&x](std::size_t i) { return Kernel(x[I][i]...); }));
        }(std::make_index_sequence<n>{});
    }
}

// Table rows: the function's name comes from its parameter list.
template <const ArgSpec& Spec, auto Kernel>
constexpr FunctionDef scalar_function(const char* doc) {
    return {Spec.name.data(), &fault_barrier<&scalar_call<Spec, Kernel>>, fastcall_flags, doc};
}

template <const ArgSpec& Spec, auto Kernel, LengthCheck<kernel_arity<Kernel>> check = nullptr>
constexpr FunctionDef elementwise_function(const char* doc) {
    return {Spec.name.data(), &fault_barrier<&elementwise_call<Spec, Kernel, check>>,
            fastcall_flags, doc};
}

}  // namespace tarvix::py
