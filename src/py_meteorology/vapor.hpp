// Dew point, saturation vapour pressure over water and its slope, and the psychrometric
// constant. Each operation is one rounded double operation in a fixed order; the scalar and array
// forms run these same pieces, so they agree bit for bit.
#pragma once

#include <cmath>
#include <limits>

#include "tarvix/lanes.hpp"

namespace tarvix::meteorology {

// The undefined result: bit pattern 0x7FF8000000000000.
inline constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Dew point in kelvin from tk in kelvin and rh in percent: 1/td = 1/tk - ln(rh/100)/b, with b the
// latent heat (597.3 cal/g at 273 K, -0.57 per kelvin) over the gas constant of water vapour.
struct DewPoint {
    static double call(double x) { return std::log(x); }
    template <class T>
    static T argument(T /*tk*/, T rh) {
        return rh * 0.01;
    }
    template <class T>
    static T finish(T log_fraction, T tk, T /*rh*/) {
        const T b = ((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894;
        const T n = tk * b;
        const T d = b - log_fraction * tk;
        return n / d;
    }
};

inline double dewtemp(double tk, double rh) { return staged<DewPoint>(tk, rh); }

// Degrees Fahrenheit to Celsius, kept as three steps: a single multiplication by 5/9 rounds
// differently.
template <class T>
T fahrenheit_to_celsius(T t) {
    return ((t - 32.0) * 5.0) / 9.0;
}

// Saturation vapour pressure over water in kPa, exp(17.27·c / (c + 237.3))·0.6108; undefined at
// and below freezing, and for NaN. A frozen element takes the exponent 0, and its exponential
// is not used.
struct VaporPressure {
    static double call(double x) { return std::exp(x); }
    template <class T>
    static T argument(T temperature_f) {
        const T c = fahrenheit_to_celsius(temperature_f);
        return c > 0.0 ? (17.27 * c) / (c + 237.3) : splat<T>(0.0);
    }
    template <class T>
    static T finish(T exponential, T temperature_f) {
        const T c = fahrenheit_to_celsius(temperature_f);
        return c > 0.0 ? exponential * 0.6108 : splat<T>(quiet_nan);
    }
};

// Its slope in kPa per °C: the vapour pressure times 4096 (not 4098) over (c + 237.3)².
struct VaporPressureSlope {
    static double call(double x) { return std::exp(x); }
    template <class T>
    static T argument(T temperature_f) {
        return VaporPressure::argument(temperature_f);
    }
    template <class T>
    static T finish(T exponential, T temperature_f) {
        const T c = fahrenheit_to_celsius(temperature_f);
        const T s = c + 237.3;
        return c > 0.0 ? ((exponential * 0.6108) * 4096.0) / (s * s) : splat<T>(quiet_nan);
    }
};

inline double saturation_vapor_pressure(double temperature_f) {
    return staged<VaporPressure>(temperature_f);
}
inline double saturation_vapor_pressure_slope(double temperature_f) {
    return staged<VaporPressureSlope>(temperature_f);
}

// Psychrometric constant in kPa per °C from the pressure in kPa.
inline double psychrometric_constant(double pressure_kpa) { return pressure_kpa * 0.00066474; }

}  // namespace tarvix::meteorology
