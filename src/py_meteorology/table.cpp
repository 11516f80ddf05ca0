// The meteorology submodule: relative humidity, dew point, saturation vapour pressure and its
// slope, the psychrometric constant, the heat index and maximum daylight, each quantity as a
// scalar and an array form of the same per-element formula.
#include <cstddef>

#include "binding/drivers.hpp"
#include "binding/length_checks.hpp"
#include "binding/submodules.hpp"
#include "py_meteorology/blocks.hpp"
#include "py_meteorology/daylight.hpp"
#include "py_meteorology/humidity.hpp"
#include "py_meteorology/vapor.hpp"
#include "tarvix/checked.hpp"
#include "tarvix/heat_index.hpp"
#include "tarvix/lanes.hpp"
#include "tarvix/quiet_nan.hpp"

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

// The day-major grid: each latitude's −tan once per call, each day's tan(δ) once per row, so one
// multiplication, the clamps and one acos remain per element. The count is checked before
// anything is read.
ResultVector daylight_grid(const CallArgs& call) {
    const DoubleRun jday = call.run(0);
    const DoubleRun lat = call.run(1);
    checked_byte_size(checked_mul(jday.size(), lat.size()), sizeof(double));
    if (jday.size() == 0 || lat.size() == 0) return ResultVector();
    const ResultVector minus_tan_lat =
        parallel_map_slice(lat, [](double x) { return met::minus_tan_latitude(x); });
    const double* const column = minus_tan_lat.data();
    return parallel_map_grid(jday.size(), lat.size(), [jday, column](std::size_t k) {
        const double tan_decl = met::tan_declination(jday[k]);
        return [tan_decl, column](std::size_t j) {
            return quiet_nan_or(met::daylight_hours(tan_decl, column[j]));
        };
    });
}

// The heat index's block loop, from the core library, takes its flag as an argument: one loop for
// either set of coefficients.
void heat_index_inputs_block(const BlockInputs<heat_index_array>& x, std::size_t begin,
                             std::size_t end, double* out) {
    const auto& [t, rh, alternate] = x;
    heat_index_block(t.subrun(begin, end - begin), rh.subrun(begin, end - begin), alternate, out);
}

constexpr FunctionDef meteorology_functions[] = {
    scalar_function<dewtemp_scalar, &met::dewtemp>("dewtemp_scalar(tk, rh)\n--\n\n"),
    scalar_function<heat_index_scalar, &heat_index>(
        "heat_index_scalar(temperature, relative_humidity, alternate_coeffs)\n--\n\n"),
    scalar_function<relhum_ice_scalar, &met::relhum_ice>("relhum_ice_scalar(t, w, p)\n--\n\n"),
    scalar_function<relhum_water_scalar, &met::relhum_water>(
        "relhum_water_scalar(t, w, p)\n--\n\n"),
    scalar_function<relhum_scalar, &met::relhum_table>(
        "relhum_scalar(temperature, mixing_ratio, pressure)\n--\n\n"),
    scalar_function<max_daylight_scalar, &met::max_daylight>(
        "max_daylight_scalar(jday, lat)\n--\n\n"),
    scalar_function<svp_scalar, &met::saturation_vapor_pressure>(
        "saturation_vapor_pressure_scalar(temperature_f)\n--\n\n"),
    scalar_function<svp_slope_scalar, &met::saturation_vapor_pressure_slope>(
        "saturation_vapor_pressure_slope_scalar(temperature_f)\n--\n\n"),
    scalar_function<psychrometric_scalar, &met::psychrometric_constant>(
        "psychrometric_constant_scalar(pressure_kpa)\n--\n\n"),
    staged_function<dewtemp_array, met::DewPoint, &same_length2>("dewtemp_array(tk, rh)\n--\n\n"),
    block_function<heat_index_array, &heat_index_inputs_block, &same_length2>(
        "heat_index_array(temperature, relative_humidity, alternate_coeffs)\n--\n\n"),
    staged_function<relhum_ice_array, met::RelhumIce, &same_length3>(
        "relhum_ice_array(t, w, p)\n--\n\n"),
    staged_function<relhum_water_array, met::RelhumWater, &same_length3>(
        "relhum_water_array(t, w, p)\n--\n\n"),
    block_function<relhum_array, &met::relhum_table_block, &same_length3>(
        "relhum_array(temperature, mixing_ratio, pressure)\n--\n\n"),
    vector_function<max_daylight_grid, &daylight_grid>("max_daylight_grid(jday, lat)\n--\n\n"),
    staged_function<svp_array, met::VaporPressure>(
        "saturation_vapor_pressure_array(temperature)\n--\n\n"),
    staged_function<svp_slope_array, met::VaporPressureSlope>(
        "saturation_vapor_pressure_slope_array(temperature)\n--\n\n"),
    block_function<psychrometric_array, &met::psychrometric_constant_block>(
        "psychrometric_constant_array(pressure)\n--\n\n"),
};

}  // namespace

void register_meteorology(PyObject* module) { register_functions(module, meteorology_functions); }

}  // namespace tarvix::py
