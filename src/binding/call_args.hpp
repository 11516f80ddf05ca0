// The arguments of one call, matched and converted in parameter order by their kinds.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "binding/args.hpp"
#include "binding/array_view.hpp"
#include "tarvix/double_run.hpp"

namespace tarvix::py {

class CallArgs {
  public:
    // Matches the call against `spec`, then converts each argument by its kind; the first failure
    // throws, with the parameter's name in front of a TypeError. Views already made are released
    // on every path, the last one converted first.
    CallArgs(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

    // Tests the arrays in parameter order; the first that is not contiguous throws its TypeError.
    // Only then can run() read them.
    void require_contiguous_arrays();

    // Unchecked accessors: the caller's own parameter list tells which kind parameter i has.
    DoubleRun run(std::size_t i) const noexcept { return values_[i].run; }
    double real(std::size_t i) const noexcept { return values_[i].real; }
    bool flag(std::size_t i) const noexcept { return values_[i].flag; }
    std::uint64_t count(std::size_t i) const noexcept { return values_[i].count; }
    std::optional<double> optional_real(std::size_t i) const noexcept {
        return values_[i].present ? std::optional<double>(values_[i].real) : std::nullopt;
    }

  private:
    struct Value {
        std::optional<Float64ArrayView> view;
        DoubleRun run;
        double real = 0.0;  // a float, or an optional float that is present
        bool present = false;
        bool flag = false;
        std::uint64_t count = 0;
    };

    const ArgSpec& spec_;
    std::array<Value, max_params> values_;
};

}  // namespace tarvix::py
