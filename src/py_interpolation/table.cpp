// The interpolation submodule: below-ground extrapolation of temperature and geopotential height,
// pressure at hybrid levels, the pressure thickness of the layers of a column, and the
// interpolation of many columns to new levels.
#include <cstddef>

#include "binding/drivers.hpp"
#include "binding/length_checks.hpp"
#include "binding/submodules.hpp"
#include "py_interpolation/extrapolation.hpp"
#include "py_interpolation/hybrid_levels.hpp"
#include "tarvix/checked.hpp"
#include "tarvix/delta_pressure.hpp"
#include "tarvix/interpolate_columns.hpp"

namespace tarvix::py {
namespace {

using interpolation::geo_height_extrapolate_scalar;
using interpolation::hybrid_pressure;
using interpolation::pressure_at_hybrid_level;
using interpolation::temp_extrapolate_scalar;

// Row k of the level-major grid: level k at every surface pressure, its fixed part formed once.
// hyb is read at k without a comparison of its length with that of hya.
auto hybrid_level_row(const CallArgs& call, std::size_t k) {
    const DoubleRun hyb = call.run(1);
    // Multiplying hya[k] by p0 first matches pressure_at_hybrid_level, so grid and scalar round
    // alike. With hya 0.1, p0 100000, hyb 0.5 and psfc 90000, a is 10000 and the element is 45000
    // + 10000 = 55000.
    const double a = call.run(0)[k] * call.real(3);
    // k runs over the entries of hya, so it is tested against hyb's own size here; the tail of a
    // longer hyb is left unread.
    const double hyb_k = hyb[checked_index(k, hyb.size())];
    // The closure is used after this function has returned, so it holds a and hyb_k by value;
    // references to these locals would dangle.
    return [a, hyb_k, psfc = call.run(2)](std::size_t j) {
        return hybrid_pressure(a, hyb_k, psfc[j]);
    };
}

// The accessors must agree with the letters "afo" of the delta_pressure spec: a run, a number,
// then an optional number for pressure_top.
ResultVector delta_pressure_call(const CallArgs& call) {
    return delta_pressure_1d(call.run(0), call.real(1), call.optional_real(2));
}

// The braces fill the input aggregate by position. xp_flat, data_flat and new_levels have the same
// type, so a swap would still compile. With nlev_in 3, ncols 2 and four new levels, each flat
// input holds 6 values and the result 8.
ResultVector interpolate_columns_call(const CallArgs& call) {
    return interpolate_columns({call.run(0), call.run(1), call.run(2), call.count(3)},
                               call.count(4));
}

// This order is also the parameter order of the scalar functions and of argument and finish in the
// staged structs; all are doubles there, so a reordering would go unnoticed by the compiler.
constexpr std::string_view extrapolation_params[] = {"t_bot", "lev", "p_sfc", "ps", "phi_sfc"};
constexpr std::string_view hybrid_params[] = {"hya", "hyb", "psfc", "p0"};
constexpr std::string_view delta_pressure_params[] = {"pressure_lev", "surface_pressure",
                                                      "pressure_top"};
constexpr std::string_view interpolate_params[] = {"xp_flat", "data_flat", "new_levels", "nlev_in",
                                                   "ncols"};

constexpr ArgSpec temp_scalar = arg_spec("temp_extrapolate_scalar", extrapolation_params);
constexpr ArgSpec height_scalar = arg_spec("geo_height_extrapolate_scalar", extrapolation_params);
constexpr ArgSpec hybrid_scalar = arg_spec("pressure_at_hybrid_level_scalar", hybrid_params);
// One letter per parameter: lev is the single number (f), and the other four are arrays (a), which
// is why the table pairs this spec with same_length4.
constexpr ArgSpec temp_array = arg_spec("temp_extrapolate_array", extrapolation_params, "afaaa");
constexpr ArgSpec height_array =
    arg_spec("geo_height_extrapolate_array", extrapolation_params, "afaaa");
// Only p0 is a plain number, read as call.real(3) in hybrid_level_row.
constexpr ArgSpec hybrid_array = arg_spec("pressure_at_hybrid_levels_array", hybrid_params, "aaaf");
constexpr ArgSpec delta_pressure = arg_spec("delta_pressure_1d", delta_pressure_params, "afo");
// The two trailing c letters are nlev_in and ncols, read through call.count.
constexpr ArgSpec interpolate = arg_spec("interpolate_columns", interpolate_params, "aaacc");

// Scalar and array entries of a quantity lead to the same formula. In the grid entry, 0 and 2 are
// the positions of hya and psfc, whose lengths give the rows and the row length.
constexpr FunctionDef interpolation_functions[] = {
    scalar_function<temp_scalar, &temp_extrapolate_scalar>(),
    scalar_function<height_scalar, &geo_height_extrapolate_scalar>(),
    scalar_function<hybrid_scalar, &pressure_at_hybrid_level>(),
    staged_function<temp_array, interpolation::TempExtrapolation, &same_length4>(
        "Extrapolate temperature for arrays: one level against arrays of t_bot, p_sfc, ps, "
        "phi_sfc."),
    staged_function<height_array, interpolation::HeightExtrapolation, &same_length4>(
        "Extrapolate geopotential height for arrays."),
    grid_function<hybrid_array, 0, 2, &hybrid_level_row>(
        "Compute pressure at hybrid levels for all levels and surface pressures.\n"
        "hya, hyb: 1D arrays of hybrid coefficients.\n"
        "psfc: 1D array of surface pressures.\n"
        "Returns flattened array of shape (len(hya) * len(psfc))."),
    vector_function<delta_pressure, &delta_pressure_call>("Delta pressure for 1D pressure levels."),
    vector_function<interpolate, &interpolate_columns_call>(
        "Batch vertical interpolation across many columns (columns run in parallel).\n"
        "xp_flat and data_flat are column-major: (nlev_in * ncols).\n"
        "Returns flattened (nlev_out * ncols) column-major."),
};

}  // namespace

void register_interpolation(PyObject* module) {
    register_functions(module, interpolation_functions);
}

}  // namespace tarvix::py
