// The gradient submodule: the WGS84 radius at a latitude and the arcs along a meridian and along
// a parallel, as scalar and array forms of the same per-element series.
#include <array>
#include <string>

#include "drivers.hpp"
#include "submodules.hpp"
#include "wgs84_series.hpp"

namespace tarvix::py {
namespace {

constexpr std::string_view lat_only[] = {"lat"};
// The order is that of the kernel's parameters: slot 0 becomes lon and slot 1 lat.
constexpr std::string_view lon_lat[] = {"lon", "lat"};

// The drivers take each spec as a template reference argument, so it needs static storage, and its
// parameter count must equal the kernel's arity or the build stops.
constexpr ArgSpec rad_lat_scalar = arg_spec("rad_lat_wgs84_scalar", lat_only);
constexpr ArgSpec arc_lat_scalar = arg_spec("arc_lat_wgs84_scalar", lat_only);
constexpr ArgSpec arc_lon_scalar = arg_spec("arc_lon_wgs84_scalar", lon_lat);
constexpr ArgSpec rad_lat_array = arg_spec("rad_lat_wgs84_array", lat_only);
constexpr ArgSpec arc_lat_array = arg_spec("arc_lat_wgs84_array", lat_only);
constexpr ArgSpec arc_lon_array = arg_spec("arc_lon_wgs84_array", lon_lat);

// Runs after both arrays are converted and found contiguous, and before evaluation. The loop takes
// its count from lon and indexes lat with it, so a longer lon would read past lat's end. Lengths 3
// and 2 give "(3 != 2)".
void lon_lat_same_length(const std::array<std::size_t, 2>& n) {
    if (n[0] != n[1]) {
        throw_error(PyExc_ValueError, "lon and lat must have the same length (" +
                                          std::to_string(n[0]) + " != " + std::to_string(n[1]) +
                                          ")");
    }
}

// The signature line and the "--" after it in each text are what CPython turns into
// __text_signature__, so keep them in step with the spec's names.
constexpr FunctionDef gradient_functions[] = {
    scalar_function<rad_lat_scalar, &wgs84::radius>("rad_lat_wgs84_scalar(lat)\n--\n\n"),
    scalar_function<arc_lat_scalar, &wgs84::meridian_arc>("arc_lat_wgs84_scalar(lat)\n--\n\n"),
    scalar_function<arc_lon_scalar, &wgs84::parallel_arc>("arc_lon_wgs84_scalar(lon, lat)\n--\n\n"),
    elementwise_function<rad_lat_array, &wgs84::radius>("rad_lat_wgs84_array(lat)\n--\n\n"),
    elementwise_function<arc_lat_array, &wgs84::meridian_arc>("arc_lat_wgs84_array(lat)\n--\n\n"),
    elementwise_function<arc_lon_array, &wgs84::parallel_arc, &lon_lat_same_length>(
        "arc_lon_wgs84_array(lon, lat)\n--\n\n"),
};

}  // namespace

void register_gradient(PyObject* module) { register_functions(module, gradient_functions); }

}  // namespace tarvix::py
