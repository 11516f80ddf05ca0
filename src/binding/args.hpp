// Matching of fast-call arguments against a function's parameters, and the scalar conversions.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"

namespace tarvix::py {

inline constexpr std::size_t max_params = 5;

// How one argument is converted, one letter per parameter in an ArgSpec's `kinds`:
// 'f' float (extract_float), 'a' float64 array (extract_float64_array), 'b' flag
// (extract_bool), 'c' count (extract_count), 'o' optional float (extract_optional_float).
namespace kind {
inline constexpr char real = 'f';
inline constexpr char array = 'a';
inline constexpr char flag = 'b';
inline constexpr char count = 'c';
inline constexpr char optional_real = 'o';
}  // namespace kind

// One function's parameter list; every parameter is positional-or-keyword. Optional parameters
// come last; they are the ones beyond `required`.
struct ArgSpec {
    std::string_view name;  // shown in messages followed by "()"
    std::array<std::string_view, max_params> params;
    std::size_t count;
    std::size_t required;
    std::string_view kinds;  // one letter per parameter, see `kind`
};

// `kinds` defaults to every parameter a float; trailing optional floats are not required.
template <std::size_t N>
constexpr ArgSpec arg_spec(std::string_view name, const std::string_view (&params)[N],
                           std::string_view kinds = "fffff") {
    static_assert(N >= 1 && N <= max_params);
    if (kinds.size() < N) throw "an ArgSpec needs one kind per parameter";  // a compile error
    ArgSpec spec{name, {}, N, N, kinds.substr(0, N)};
    for (std::size_t i = 0; i < N; ++i) spec.params[i] = params[i];
    while (spec.required > 0 && spec.kinds[spec.required - 1] == kind::optional_real) {
        --spec.required;
    }
    return spec;
}

// One borrowed argument per parameter, null where none was given. The caller's argument vector
// keeps them alive for the call.
using ArgSlots = std::array<PyObject*, max_params>;

// Throws the TypeErrors for counts, unknown or repeated keywords and missing arguments.
// Allocates nothing and creates no object on success.
ArgSlots parse_call_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);

// An error that converting `param` raised: an exact TypeError gets "argument '{param}': " in
// front, keeping the original's cause; any other error is returned unchanged.
PythonError wrap_argument_error(std::string_view param, PythonError error);

// Runs `convert(object)`; a PythonError it throws goes through wrap_argument_error.
template <class Convert>
auto convert_argument(std::string_view param, PyObject* object, Convert convert) {
    try {
        return convert(object);
    } catch (PythonError& error) {
        throw wrap_argument_error(param, std::move(error));
    }
}

double extract_float(PyObject* object);
bool extract_bool(PyObject* object);
std::uint64_t extract_count(PyObject* object);
// Empty slot or None: no value.
std::optional<double> extract_optional_float(PyObject* object);

}  // namespace tarvix::py
