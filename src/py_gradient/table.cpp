// The gradient submodule: the WGS84 radius at a latitude and the arcs along a meridian and along
// a parallel, as scalar and array forms of the same per-element series.
#include "binding/drivers.hpp"
#include "binding/length_checks.hpp"
#include "binding/submodules.hpp"
#include "py_gradient/parallel_arc_block.hpp"
#include "py_gradient/wgs84_series.hpp"

namespace tarvix::py {
namespace {

constexpr std::string_view lat_only[] = {"lat"};
constexpr std::string_view lon_lat[] = {"lon", "lat"};

constexpr ArgSpec rad_lat_scalar = arg_spec("rad_lat_wgs84_scalar", lat_only);
constexpr ArgSpec arc_lat_scalar = arg_spec("arc_lat_wgs84_scalar", lat_only);
constexpr ArgSpec arc_lon_scalar = arg_spec("arc_lon_wgs84_scalar", lon_lat);
constexpr ArgSpec rad_lat_array = arg_spec("rad_lat_wgs84_array", lat_only, "a");
constexpr ArgSpec arc_lat_array = arg_spec("arc_lat_wgs84_array", lat_only, "a");
constexpr ArgSpec arc_lon_array = arg_spec("arc_lon_wgs84_array", lon_lat, "aa");

constexpr FunctionDef gradient_functions[] = {
    scalar_function<rad_lat_scalar, &wgs84::radius>(),
    scalar_function<arc_lat_scalar, &wgs84::meridian_arc>(),
    scalar_function<arc_lon_scalar, &wgs84::parallel_arc>(),
    elementwise_function<rad_lat_array, &wgs84::radius>(),
    elementwise_function<arc_lat_array, &wgs84::meridian_arc>(),
    block_function<arc_lon_array, &wgs84::parallel_arc_block, &same_length2>(),
};

}  // namespace

void register_gradient(PyObject* module) { register_functions(module, gradient_functions); }

}  // namespace tarvix::py
