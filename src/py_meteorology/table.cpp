// The meteorology submodule: relative humidity, dew point, saturation vapour pressure and its
// slope, the psychrometric constant, the heat index and maximum daylight, each quantity as a
// scalar and an array form of the same per-element formula.
#include <cstddef>

#include "binding/drivers.hpp"
#include "binding/length_checks.hpp"
#include "binding/submodules.hpp"
#include "py_meteorology/daylight.hpp"
#include "py_meteorology/humidity.hpp"
#include "py_meteorology/vapor.hpp"
#include "tarvix/heat_index.hpp"

namespace tarvix::py {
namespace {

namespace met = tarvix::meteorology;

constexpr std::string_view tk_rh[] = {"tk", "rh"};
constexpr std::string_view heat_params[] = {"temperature", "relative_humidity", "alternate_coeffs"};
constexpr std::string_view t_w_p[] = {"t", "w", "p"};
constexpr std::string_view relhum_params[] = {"temperature", "mixing_ratio", "pressure"};
constexpr std::string_view jday_lat[] = {"jday", "lat"};
constexpr std::string_view temperature_f[] = {"temperature_f"};
constexpr std::string_view pressure_kpa[] = {"pressure_kpa"};
constexpr std::string_view temperature[] = {"temperature"};
constexpr std::string_view pressure[] = {"pressure"};

constexpr ArgSpec dewtemp_scalar = arg_spec("dewtemp_scalar", tk_rh);
constexpr ArgSpec heat_index_scalar = arg_spec("heat_index_scalar", heat_params, "ffb");
constexpr ArgSpec relhum_ice_scalar = arg_spec("relhum_ice_scalar", t_w_p);
constexpr ArgSpec relhum_water_scalar = arg_spec("relhum_water_scalar", t_w_p);
constexpr ArgSpec relhum_scalar = arg_spec("relhum_scalar", relhum_params);
constexpr ArgSpec max_daylight_scalar = arg_spec("max_daylight_scalar", jday_lat);
constexpr ArgSpec svp_scalar = arg_spec("saturation_vapor_pressure_scalar", temperature_f);
constexpr ArgSpec svp_slope_scalar =
    arg_spec("saturation_vapor_pressure_slope_scalar", temperature_f);
constexpr ArgSpec psychrometric_scalar = arg_spec("psychrometric_constant_scalar", pressure_kpa);
constexpr ArgSpec dewtemp_array = arg_spec("dewtemp_array", tk_rh, "aa");
constexpr ArgSpec heat_index_array = arg_spec("heat_index_array", heat_params, "aab");
constexpr ArgSpec relhum_ice_array = arg_spec("relhum_ice_array", t_w_p, "aaa");
constexpr ArgSpec relhum_water_array = arg_spec("relhum_water_array", t_w_p, "aaa");
constexpr ArgSpec relhum_array = arg_spec("relhum_array", relhum_params, "aaa");
constexpr ArgSpec max_daylight_grid = arg_spec("max_daylight_grid", jday_lat, "aa");
constexpr ArgSpec svp_array = arg_spec("saturation_vapor_pressure_array", temperature, "a");
constexpr ArgSpec svp_slope_array =
    arg_spec("saturation_vapor_pressure_slope_array", temperature, "a");
constexpr ArgSpec psychrometric_array = arg_spec("psychrometric_constant_array", pressure, "a");

// Row k of the day-major grid: day k's tan(δ) once, then one multiplication, the clamps and one
// acos per element, with each latitude's −tan taken once per call.
auto daylight_row(const CallArgs& call, std::size_t k, const double* minus_tan_lat) {
    const double tan_decl = met::tan_declination(call.run(0)[k]);
    return [tan_decl, minus_tan_lat](std::size_t j) {
        return met::daylight_hours(tan_decl, minus_tan_lat[j]);
    };
}

// The heat index's block loop, from the core library, takes its flag as an argument: one loop for
// either set of coefficients.
void heat_index_inputs_block(const BlockInputs<heat_index_array>& x, std::size_t begin,
                             std::size_t end, double* out) {
    const auto& [t, rh, alternate] = x;
    heat_index_block(t.subrun(begin, end - begin), rh.subrun(begin, end - begin), alternate, out);
}

constexpr FunctionDef meteorology_functions[] = {
    scalar_function<dewtemp_scalar, &met::dewtemp>(),
    scalar_function<heat_index_scalar, &heat_index>(),
    scalar_function<relhum_ice_scalar, &met::relhum_ice>(),
    scalar_function<relhum_water_scalar, &met::relhum_water>(),
    scalar_function<relhum_scalar, &met::relhum_table>(),
    scalar_function<max_daylight_scalar, &met::max_daylight>(),
    scalar_function<svp_scalar, &met::saturation_vapor_pressure>(),
    scalar_function<svp_slope_scalar, &met::saturation_vapor_pressure_slope>(),
    scalar_function<psychrometric_scalar, &met::psychrometric_constant>(),
    staged_function<dewtemp_array, met::DewPoint, &same_length2>(),
    block_function<heat_index_array, &heat_index_inputs_block, &same_length2>(),
    staged_function<relhum_ice_array, met::RelhumIce, &same_length3>(),
    staged_function<relhum_water_array, met::RelhumWater, &same_length3>(),
    elementwise_function<relhum_array, &met::relhum_table, &same_length3>(),
    grid_function<max_daylight_grid, 0, 1, &daylight_row, &met::minus_tan_latitude>(),
    staged_function<svp_array, met::VaporPressure>(),
    staged_function<svp_slope_array, met::VaporPressureSlope>(),
    elementwise_function<psychrometric_array, &met::psychrometric_constant>(),
};

}  // namespace

void register_meteorology(PyObject* module) { register_functions(module, meteorology_functions); }

}  // namespace tarvix::py
