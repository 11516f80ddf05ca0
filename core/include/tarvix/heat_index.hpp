// The heat index: the apparent temperature at an air temperature and a relative humidity.
#pragma once

namespace tarvix {

// Heat index in degrees Fahrenheit, from a temperature in degrees Fahrenheit and a relative
// humidity in percent; `alternate_coeffs` selects the alternate regression coefficients, which
// take no corrections. Pure: raises nothing, allocates nothing, safe on any thread.
double heat_index(double temperature, double relative_humidity, bool alternate_coeffs);

}  // namespace tarvix
