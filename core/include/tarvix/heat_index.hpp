// The heat index: the apparent temperature at an air temperature and a relative humidity.
#pragma once

#include "tarvix/double_run.hpp"

namespace tarvix {

// Heat index in degrees Fahrenheit, from a temperature in degrees Fahrenheit and a relative
// humidity in percent; `alternate_coeffs` selects the alternate regression coefficients, which
// take no corrections. Pure: raises nothing, allocates nothing, safe on any thread.
double heat_index(double temperature, double relative_humidity, bool alternate_coeffs);

// The array form: out[i] = heat_index(t[i], rh[i], alternate_coeffs), a NaN written as QUIET_NAN,
// for each element of t, which has the length of rh.
void heat_index_block(DoubleRun t, DoubleRun rh, bool alternate_coeffs, double* out);

}  // namespace tarvix
