// Dew point, saturation vapour pressure over water and its slope, and the psychrometric
// constant. Each operation is one rounded double operation in a fixed order; the scalar and array
// forms call these same functions, so they agree bit for bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "tarvix/double_run.hpp"

namespace tarvix::meteorology {

// The undefined result: bit pattern 0x7FF8000000000000.
inline constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Dew point in kelvin from tk in kelvin and rh in percent: 1/td = 1/tk - ln(rh/100)/b, with b the
// latent heat (597.3 cal/g at 273 K, -0.57 per kelvin) over the gas constant of water vapour.
inline double dewtemp(double tk, double rh) {
    const double b = ((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894;
    const double n = tk * b;
    const double l = std::log(rh * 0.01);
    const double d = b - l * tk;
    return n / d;
}

// Degrees Fahrenheit to Celsius, kept as three steps: a single multiplication by 5/9 rounds
// differently.
inline double fahrenheit_to_celsius(double t) { return ((t - 32.0) * 5.0) / 9.0; }

// exp(17.27·c / s)·0.6108 in kPa, with s = c + 237.3: shared by the pressure and its slope.
inline double saturation_over(double c, double s) { return std::exp((17.27 * c) / s) * 0.6108; }

// Saturation vapour pressure over water in kPa; undefined at and below freezing (and for NaN).
inline double saturation_vapor_pressure(double temperature_f) {
    const double c = fahrenheit_to_celsius(temperature_f);
    if (!(c > 0.0)) return quiet_nan;
    return saturation_over(c, c + 237.3);
}

// Slope of the saturation vapour pressure curve in kPa per °C; 4096, not 4098.
inline double saturation_vapor_pressure_slope(double temperature_f) {
    const double c = fahrenheit_to_celsius(temperature_f);
    if (!(c > 0.0)) return quiet_nan;
    const double s = c + 237.3;
    return (saturation_over(c, s) * 4096.0) / (s * s);
}

// Psychrometric constant in kPa per °C from the pressure in kPa. T is a double or a vector of
// doubles: every lane is the same one multiplication as the scalar form.
template <class T>
inline T psychrometric(T pressure_kpa) {
    return pressure_kpa * 0.00066474;
}

inline double psychrometric_constant(double pressure_kpa) { return psychrometric(pressure_kpa); }

// The array form's block: two lanes per vector multiplication, four elements per step, the
// rest one at a time. Loads and stores go through memcpy: neither side need be aligned.
inline void psychrometric_constant_block(DoubleRun pressure, double* out) {
    using Lanes = double __attribute__((vector_size(16)));
    const std::size_t n = pressure.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes lo, hi;
        std::memcpy(&lo, pressure.address(i), sizeof lo);
        std::memcpy(&hi, pressure.address(i + 2), sizeof hi);
        lo = psychrometric(lo);
        hi = psychrometric(hi);
        std::memcpy(out + i, &lo, sizeof lo);
        std::memcpy(out + i + 2, &hi, sizeof hi);
    }
    for (; i < n; ++i) out[i] = psychrometric(pressure[i]);
}

}  // namespace tarvix::meteorology
