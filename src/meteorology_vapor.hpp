// Dew point, saturation vapour pressure over water and its slope, and the psychrometric
// constant. Each operation is one rounded double operation in a fixed order; the scalar and array
// forms call these same functions, so they agree bit for bit.
#pragma once

#include <algorithm>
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

// Two doubles in one vector register; every lane is rounded as the scalar operation.
using Lanes = double __attribute__((vector_size(16)));

// Loads and stores through memcpy: neither the input nor the output need be aligned.
inline Lanes load_lanes(const void* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
inline void store_lanes(double* to, Lanes v) { std::memcpy(to, &v, sizeof v); }

// The pieces below take a double or Lanes, so that the scalar forms and the array blocks run
// the same operations.

// Degrees Fahrenheit to Celsius, kept as three steps: a single multiplication by 5/9 rounds
// differently.
template <class T>
T fahrenheit_to_celsius(T t) {
    return ((t - 32.0) * 5.0) / 9.0;
}

// s = c + 237.3: the denominator of the exponent, and its square that of the slope.
template <class T>
T celsius_plus_237(T c) {
    return c + 237.3;
}

template <class T>
T vapor_exponent(T c, T s) {
    return (17.27 * c) / s;
}

// exp(17.27·c / s)·0.6108 in kPa, from the exponential.
template <class T>
T vapor_pressure_of(T exponential) {
    return exponential * 0.6108;
}

// Slope in kPa per °C from the vapour pressure; 4096, not 4098.
template <class T>
T vapor_slope_of(T pressure, T s) {
    return (pressure * 4096.0) / (s * s);
}

// Saturation vapour pressure over water in kPa; undefined at and below freezing (and for NaN).
inline double saturation_vapor_pressure(double temperature_f) {
    const double c = fahrenheit_to_celsius(temperature_f);
    if (!(c > 0.0)) return quiet_nan;
    return vapor_pressure_of(std::exp(vapor_exponent(c, celsius_plus_237(c))));
}

// Slope of the saturation vapour pressure curve in kPa per °C.
inline double saturation_vapor_pressure_slope(double temperature_f) {
    const double c = fahrenheit_to_celsius(temperature_f);
    if (!(c > 0.0)) return quiet_nan;
    const double s = celsius_plus_237(c);
    return vapor_slope_of(vapor_pressure_of(std::exp(vapor_exponent(c, s))), s);
}

// The array forms' block, in chunks that stay in the first-level cache: the exponents two lanes
// at a time into the output, then the exponentials one after the other (the calls overlap better
// without the divisions between them), then the results two lanes at a time. A last odd element
// takes the scalar form.
template <bool Slope>
void saturation_vapor_block(DoubleRun temperature_f, double* out) {
    constexpr std::size_t chunk = 256;
    const Lanes zero = {0.0, 0.0};
    const Lanes undefined = {quiet_nan, quiet_nan};
    const std::size_t n = temperature_f.size();
    const std::size_t pairs_end = n & ~std::size_t{1};
    double celsius[chunk];
    for (std::size_t begin = 0; begin < pairs_end; begin += chunk) {
        const std::size_t m = std::min(chunk, pairs_end - begin);
        double* const o = out + begin;
        for (std::size_t i = 0; i < m; i += 2) {
            const Lanes c = fahrenheit_to_celsius(load_lanes(temperature_f.address(begin + i)));
            store_lanes(celsius + i, c);
            // A frozen lane takes exponent 0; its exponential is not used.
            store_lanes(o + i, c > 0.0 ? vapor_exponent(c, celsius_plus_237(c)) : zero);
        }
        for (std::size_t i = 0; i < m; ++i) o[i] = std::exp(o[i]);
        for (std::size_t i = 0; i < m; i += 2) {
            const Lanes c = load_lanes(celsius + i);
            Lanes r = vapor_pressure_of(load_lanes(o + i));
            if constexpr (Slope) r = vapor_slope_of(r, celsius_plus_237(c));
            store_lanes(o + i, c > 0.0 ? r : undefined);
        }
    }
    if (pairs_end != n) {
        const double t = temperature_f[pairs_end];
        if constexpr (Slope) {
            out[pairs_end] = saturation_vapor_pressure_slope(t);
        } else {
            out[pairs_end] = saturation_vapor_pressure(t);
        }
    }
}

// Psychrometric constant in kPa per °C from the pressure in kPa.
template <class T>
T psychrometric(T pressure_kpa) {
    return pressure_kpa * 0.00066474;
}

inline double psychrometric_constant(double pressure_kpa) { return psychrometric(pressure_kpa); }

// The array form's block: two lanes per vector multiplication, four elements per step, the
// rest one at a time.
inline void psychrometric_constant_block(DoubleRun pressure, double* out) {
    const std::size_t n = pressure.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        store_lanes(out + i, psychrometric(load_lanes(pressure.address(i))));
        store_lanes(out + i + 2, psychrometric(load_lanes(pressure.address(i + 2))));
    }
    for (; i < n; ++i) out[i] = psychrometric(pressure[i]);
}

}  // namespace tarvix::meteorology
