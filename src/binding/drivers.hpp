// One driver per call shape: matching, conversion, the checks in their order of precedence, the
// evaluation and the result. The shapes are a scalar form; an element-wise array form, whose loop
// is the element-wise block of its kernel, a staged block, or a block of its own; a grid over two
// arrays; and any other array form, computed by a function of its own. A function is then its
// kernel (a block, row or compute function for the other shapes) and one table row: parameter
// list, length check and the prose of its docstring. Its name and its text signature come from
// the parameter list.
//
// Every shape follows the same order, which decides the error of a call with several faults:
// argument count and keywords, then each conversion in parameter order, then the contiguity of
// each array in parameter order, then the shape's length check, then the computation.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/args.hpp"
#include "binding/call_args.hpp"
#include "binding/fault_barrier.hpp"
#include "binding/module_members.hpp"
#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"
#include "binding/result_array.hpp"
#include "tarvix/checked.hpp"
#include "tarvix/elementwise_block.hpp"
#include "tarvix/lanes.hpp"
#include "tarvix/parallel.hpp"
#include "tarvix/quiet_nan.hpp"
#include "tarvix/result_vector.hpp"

namespace tarvix::py {

template <class F>
struct KernelSignature;
template <class... Args>
struct KernelSignature<double (*)(Args...)> {
    using Params = std::tuple<Args...>;
    static constexpr std::size_t arity = sizeof...(Args);
};
template <auto Kernel>
inline constexpr std::size_t kernel_arity = KernelSignature<decltype(Kernel)>::arity;
template <auto Kernel, std::size_t I>
using kernel_param = std::tuple_element_t<I, typename KernelSignature<decltype(Kernel)>::Params>;

// The kernel's parameter I takes a flag exactly where the ArgSpec has one, a double elsewhere.
template <const ArgSpec& Spec, auto Kernel>
consteval bool kernel_matches_kinds() {
    if (kernel_arity<Kernel> != Spec.count) return false;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((std::is_same_v<kernel_param<Kernel, I>, bool> == (Spec.kinds[I] == kind::flag)) &&
                ...);
    }(std::make_index_sequence<kernel_arity<Kernel>>{});
}

template <const ArgSpec& Spec>
consteval bool has_flag() {
    for (std::size_t i = 0; i < Spec.count; ++i) {
        if (Spec.kinds[i] == kind::flag) return true;
    }
    return false;
}

template <const ArgSpec& Spec>
consteval std::size_t array_count() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < Spec.count; ++i) n += Spec.kinds[i] == kind::array ? 1 : 0;
    return n;
}

// Indices of the array parameters, in parameter order.
template <const ArgSpec& Spec>
consteval std::array<std::size_t, array_count<Spec>()> array_params() {
    std::array<std::size_t, array_count<Spec>()> index{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < Spec.count; ++i) {
        if (Spec.kinds[i] == kind::array) index[n++] = i;
    }
    return index;
}

// Throws the function's ValueError when element-wise partner arrays differ in length; given the
// lengths and names of the array parameters in parameter order.
template <std::size_t N>
using LengthCheck = void (*)(const std::array<std::size_t, N>& lengths,
                             const std::array<std::string_view, N>& names);

// A shape's length check is a LengthCheck, or nullptr for none. Whether there is one is decided
// on its type: in a sanitizer build GCC does not fold a function's address compared with null.
template <auto check>
inline constexpr bool has_length_check = !std::is_null_pointer_v<decltype(check)>;

template <const ArgSpec& Spec, auto check>
consteval bool valid_length_check() {
    constexpr std::size_t n = array_count<Spec>();
    if constexpr (has_length_check<check>) {
        return std::is_convertible_v<decltype(check), LengthCheck<n>>;
    } else {
        return n == 1;  // partner arrays always need one
    }
}

// Runs `check` on the lengths and names of the array parameters, when the shape has one.
template <const ArgSpec& Spec, auto check>
void check_lengths(const CallArgs& call) {
    if constexpr (has_length_check<check>) {
        constexpr auto arrays = array_params<Spec>();
        std::array<std::size_t, arrays.size()> lengths;
        std::array<std::string_view, arrays.size()> names;
        for (std::size_t a = 0; a < arrays.size(); ++a) {
            lengths[a] = call.run(arrays[a]).size();
            names[a] = Spec.params[arrays[a]];
        }
        check(lengths, names);
    }
}

// What parameter I contributes to element i of an element-wise call: its element i if it is an
// array, its one value otherwise.
template <const ArgSpec& Spec, std::size_t I>
auto element_source(const CallArgs& args) {
    if constexpr (Spec.kinds[I] == kind::array) {
        return args.run(I);
    } else if constexpr (Spec.kinds[I] == kind::flag) {
        return args.flag(I);
    } else {
        return args.real(I);
    }
}

// What a block loop reads: the arrays as std::array<DoubleRun, N> when there are only arrays,
// otherwise a std::tuple of each parameter's source in parameter order.
template <const ArgSpec& Spec>
auto block_inputs(const CallArgs& call) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        if constexpr (array_count<Spec>() == Spec.count) {
            return std::array<DoubleRun, Spec.count>{call.run(I)...};
        } else {
            return std::make_tuple(element_source<Spec, I>(call)...);
        }
    }(std::make_index_sequence<Spec.count>{});
}

template <const ArgSpec& Spec>
using BlockInputs = decltype(block_inputs<Spec>(std::declval<const CallArgs&>()));

// An element loop: writes out[0, end - begin) from the elements [begin, end) of the inputs, each
// result through quiet_nan_or (at the store, where it costs one select).
template <const ArgSpec& Spec>
using BlockLoop = void (*)(const BlockInputs<Spec>& inputs, std::size_t begin, std::size_t end,
                           double* out);

template <class T>
T convert_scalar(std::string_view param, PyObject* object) {
    if constexpr (std::is_same_v<T, bool>) {
        return convert_argument(param, object, &extract_bool);
    } else {
        return convert_argument(param, object, &extract_float);
    }
}

// A scalar form: floats and flags in, one float out, computed in the calling thread.
template <const ArgSpec& Spec, auto Kernel>
Ref scalar_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static_assert(kernel_matches_kinds<Spec, Kernel>());
    const ArgSlots slots = parse_call_args(Spec, args, nargs, kwnames);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // A braced initialiser converts in parameter order.
        const std::tuple<kernel_param<Kernel, I>...> x{
            convert_scalar<kernel_param<Kernel, I>>(Spec.params[I], slots[I])...};
        return float_result(quiet_nan_or(std::apply(Kernel, x)));
    }(std::make_index_sequence<kernel_arity<Kernel>>{});
}

// An element-wise array form whose element loop is a block: result elements [begin, end) are
// Block(inputs, begin, end, out) for each piece of the job. n is the length of the first array;
// `check` compares the lengths of the arrays (a single-array function needs none).
template <const ArgSpec& Spec, BlockLoop<Spec> Block, auto check = nullptr>
Ref block_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr auto arrays = array_params<Spec>();
    static_assert(arrays.size() >= 1 && valid_length_check<Spec, check>());
    CallArgs call(Spec, args, nargs, kwnames);
    call.require_contiguous_arrays();
    check_lengths<Spec, check>(call);
    const BlockInputs<Spec> inputs = block_inputs<Spec>(call);
    return into_result_array(parallel_map_blocks(
        call.run(arrays[0]).size(), [&inputs](std::size_t begin, std::size_t end, double* out) {
            Block(inputs, begin, end, out);
        }));
}

// A grid over two arrays, flattened row-major: element k * cols + j is make_row(call, k)(j), where
// rows and cols are the lengths of the array parameters Rows and Cols. make_row does a row's own
// work once; the callable it returns does one element. No lengths are compared.
//
// A ColumnStep, double(double), is work of the columns done once per call: make_row(call, k,
// column) then gets column[j], the step of element j of Cols. The element count is checked
// before anything is read, and an empty grid skips the step.
template <const ArgSpec& Spec, std::size_t Rows, std::size_t Cols, auto MakeRow,
          auto ColumnStep = nullptr>
Ref grid_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static_assert(Spec.kinds[Rows] == kind::array && Spec.kinds[Cols] == kind::array);
    CallArgs call(Spec, args, nargs, kwnames);
    call.require_contiguous_arrays();
    const std::size_t rows = call.run(Rows).size();
    const std::size_t cols = call.run(Cols).size();
    if constexpr (std::is_null_pointer_v<decltype(ColumnStep)>) {
        return into_result_array(parallel_map_grid(rows, cols, [&call](std::size_t k) {
            return [row = MakeRow(call, k)](std::size_t j) { return quiet_nan_or(row(j)); };
        }));
    } else {
        checked_byte_size(checked_mul(rows, cols), sizeof(double));
        if (rows == 0 || cols == 0) return into_result_array(ResultVector());
        const ResultVector column =
            parallel_map_slice(call.run(Cols), [](double x) { return ColumnStep(x); });
        return into_result_array(
            parallel_map_grid(rows, cols, [&call, c = column.data()](std::size_t k) {
                return [row = MakeRow(call, k, c)](std::size_t j) { return quiet_nan_or(row(j)); };
            }));
    }
}

// Any other array form: Compute builds the result vector from the converted arguments.
template <const ArgSpec& Spec, ResultVector (*Compute)(const CallArgs&)>
Ref vector_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    CallArgs call(Spec, args, nargs, kwnames);
    call.require_contiguous_arrays();
    return into_result_array(Compute(call));
}

// The docstring of a table row: the text signature from the parameter list, an optional
// trailing parameter shown with "=None", then `prose`.
consteval Docstring docstring(const ArgSpec& spec, std::string_view prose) {
    Docstring doc{};
    std::size_t n = 0;
    const auto append = [&](std::string_view text) {
        // Room is left for the terminating NUL.
        if (text.size() >= doc.size() - n) throw "the docstring does not fit a Docstring";
        for (const char c : text) doc[n++] = c;
    };
    append(spec.name);
    append("(");
    for (std::size_t i = 0; i < spec.count; ++i) {
        if (i > 0) append(", ");
        append(spec.params[i]);
        if (i >= spec.required) append("=None");
    }
    append(")\n--\n\n");
    append(prose);
    return doc;
}

// Table rows: the function's name and its text signature come from its parameter list.
template <Body body>
consteval FunctionDef function_row(const ArgSpec& spec, std::string_view prose) {
    return {spec.name.data(), &fault_barrier<body>, fastcall_flags, docstring(spec, prose)};
}

template <const ArgSpec& Spec, auto Kernel>
consteval FunctionDef scalar_function(std::string_view prose = {}) {
    return function_row<&scalar_call<Spec, Kernel>>(Spec, prose);
}

template <const ArgSpec& Spec, BlockLoop<Spec> Block, auto check = nullptr>
consteval FunctionDef block_function(std::string_view prose = {}) {
    return function_row<&block_call<Spec, Block, check>>(Spec, prose);
}

// The array form of a kernel that maps the elements of its arrays, and its floats, to one result:
// the element-wise block of the kernel (tarvix/elementwise_block.hpp).
template <const ArgSpec& Spec, auto Kernel, auto check = nullptr>
consteval FunctionDef elementwise_function(std::string_view prose = {}) {
    static_assert(kernel_matches_kinds<Spec, Kernel>() && !has_flag<Spec>(),
                  "element-wise kernels take a double per array or float parameter");
    return block_function<Spec, &elementwise_block<Kernel, BlockInputs<Spec>>, check>(prose);
}

// A block form of a formula F staged around one C library call (tarvix/lanes.hpp): the arithmetic
// before and after the call runs two elements at a time.
template <const ArgSpec& Spec, class F, auto check = nullptr>
consteval FunctionDef staged_function(std::string_view prose = {}) {
    static_assert(!has_flag<Spec>(), "staged formulas take arrays and floats only");
    return block_function<Spec, &staged_inputs_block<F, BlockInputs<Spec>>, check>(prose);
}

template <const ArgSpec& Spec, std::size_t Rows, std::size_t Cols, auto MakeRow,
          auto ColumnStep = nullptr>
consteval FunctionDef grid_function(std::string_view prose = {}) {
    return function_row<&grid_call<Spec, Rows, Cols, MakeRow, ColumnStep>>(Spec, prose);
}

template <const ArgSpec& Spec, ResultVector (*Compute)(const CallArgs&)>
consteval FunctionDef vector_function(std::string_view prose = {}) {
    return function_row<&vector_call<Spec, Compute>>(Spec, prose);
}

}  // namespace tarvix::py
