// Relative humidity in percent from temperature (K), mixing ratio (kg/kg) and pressure (Pa), with
// the saturation vapour pressure from a table, or over ice or over water from a formula. Each
// operation is one rounded double operation in a fixed order; the scalar and array forms run
// these same pieces, so they agree bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "tarvix/bit_select.hpp"
#include "tarvix/lanes.hpp"

namespace tarvix::meteorology {

// Saturation vapour pressure in units of 0.1 Pa at 173.16 + i kelvin; entries 202 and 203 are
// equal, so the top clamp reads entry 202 whatever weight entry 203 gets.
// clang-format off
inline constexpr std::array<double, 204> es_table = {
    0.01403,    0.01719,    0.02101,    0.02561,    0.03117,    // 0-4
    0.03784,    0.04584,    0.05542,    0.06685,    0.08049,    // 5-9
    0.09672,    0.116,      0.1388,     0.1658,     0.1977,     // 10-14
    0.2353,     0.2796,     0.3316,     0.3925,     0.4638,     // 15-19
    0.5472,     0.6444,     0.7577,     0.8894,     1.042,      // 20-24
    1.22,       1.425,      1.662,      1.936,      2.252,      // 25-29
    2.615,      3.032,      3.511,      4.06,       4.688,      // 30-34
    5.406,      6.225,      7.159,      8.223,      9.432,      // 35-39
    10.8,       12.36,      14.13,      16.12,      18.38,      // 40-44
    20.92,      23.8,       27.03,      30.67,      34.76,      // 45-49
    39.35,      44.49,      50.26,      56.71,      63.93,      // 50-54
    71.98,      80.97,      90.98,      102.1,      114.5,      // 55-59
    128.3,      143.6,      160.6,      179.4,      200.2,      // 60-64
    223.3,      248.8,      276.9,      307.9,      342.1,      // 65-69
    379.8,      421.3,      466.9,      517.0,      572.0,      // 70-74
    632.3,      698.5,      770.9,      850.2,      937.0,      // 75-79
    1032.0,     1146.6,     1272.0,     1408.1,     1556.7,     // 80-84
    1716.9,     1890.3,     2077.6,     2279.6,     2496.7,     // 85-89
    2729.8,     2980.0,     3247.8,     3534.1,     3839.8,     // 90-94
    4164.8,     4510.5,     4876.9,     5265.1,     5675.2,     // 95-99
    6107.8,     6566.2,     7054.7,     7575.3,     8129.4,     // 100-104
    8719.2,     9346.5,     10013.0,    10722.0,    11474.0,    // 105-109
    12272.0,    13119.0,    14017.0,    14969.0,    15977.0,    // 110-114
    17044.0,    18173.0,    19367.0,    20630.0,    21964.0,    // 115-119
    23373.0,    24861.0,    26430.0,    28086.0,    29831.0,    // 120-124
    31671.0,    33608.0,    35649.0,    37796.0,    40055.0,    // 125-129
    42430.0,    44927.0,    47551.0,    50307.0,    53200.0,    // 130-134
    56236.0,    59422.0,    62762.0,    66264.0,    69934.0,    // 135-139
    73777.0,    77802.0,    82015.0,    86423.0,    91034.0,    // 140-144
    95855.0,    100890.0,   106160.0,   111660.0,   117400.0,   // 145-149
    123400.0,   129650.0,   136170.0,   142980.0,   150070.0,   // 150-154
    157460.0,   165160.0,   173180.0,   181530.0,   190220.0,   // 155-159
    199260.0,   208670.0,   218450.0,   228610.0,   239180.0,   // 160-164
    250160.0,   261560.0,   273400.0,   285700.0,   298450.0,   // 165-169
    311690.0,   325420.0,   339650.0,   354410.0,   369710.0,   // 170-174
    385560.0,   401980.0,   418980.0,   436590.0,   454810.0,   // 175-179
    473670.0,   493170.0,   513350.0,   534220.0,   555800.0,   // 180-184
    578090.0,   601130.0,   624940.0,   649530.0,   674920.0,   // 185-189
    701130.0,   728190.0,   756110.0,   784920.0,   814630.0,   // 190-194
    845280.0,   876880.0,   909450.0,   943020.0,   977610.0,   // 195-199
    1013250.0,  1049940.0,  1087740.0,  1087740.0,              // 200-203
};
// clang-format on

inline constexpr std::int32_t es_last_interval = 202;

// The interval k of the table below d = x - 173.16, for x clamped to [173.16, 375.16]: d is then
// NaN (giving 0) or in [0, 202.00000000000003], where a 32-bit truncation is exact, and converts
// lane by lane. The cap keeps entry k + 1 inside the table.
inline std::int32_t table_interval(double d) {
    const std::int32_t k = static_cast<std::int32_t>(bit_select(d > 0.0, d, 0.0));
    return k < es_last_interval ? k : es_last_interval;
}

// Table lookup between whole-kelvin entries, with the result floored at 0.0001.
[[gnu::always_inline]] inline double relhum_table(double temperature, double mixing_ratio,
                                                  double pressure) {
    // Ordered tests: a NaN temperature stays NaN and reads entry 0.
    double x = bit_select(173.16 > temperature, 173.16, temperature);
    x = bit_select(375.16 < x, 375.16, x);
    const double d = x - 173.16;
    const std::int32_t k = table_interval(d);
    // t0 is not exactly 173.16 + k: the weights come from the double the addition gives.
    const double t0 = static_cast<double>(k) + 173.16;
    const double a = (t0 + 1.0) - x;
    const double b = x - t0;
    const double es = (es_table[k] * a + es_table[k + 1] * b) * 0.1;
    const double s = pressure - 0.378 * es;
    const double r = ((mixing_ratio * s) / (es * 0.622)) * 100.0;
    // A NaN r fails the test and gives the floor too.
    return bit_select(r > 0.0001, r, 0.0001);
}

// Relative humidity from a saturation vapour pressure e in hPa; p * 0.01 stays a multiplication.
template <class T>
T relhum_from_saturation(T e, T w, T p) {
    const T qs = (0.622 * e) / (p * 0.01 - 0.378 * e);
    return (w / qs) * 100.0;
}

// Over ice, e = exp(22.571·tc / (tc + 273.71))·6.1128 hPa; nothing clamped.
struct RelhumIce {
    static double call(double x) { return std::exp(x); }
    template <class T>
    static T argument(T t, T /*w*/, T /*p*/) {
        const T tc = t - 273.15;
        return (22.571 * tc) / (tc + 273.71);
    }
    template <class T>
    static T finish(T exponential, T /*t*/, T w, T p) {
        return relhum_from_saturation(exponential * 6.1128, w, p);
    }
};

// Over water, e = exp(17.269·tc / (t − 35.86))·6.1128 hPa: the denominator takes the kelvin
// temperature, not tc.
struct RelhumWater {
    static double call(double x) { return std::exp(x); }
    template <class T>
    static T argument(T t, T /*w*/, T /*p*/) {
        const T tc = t - 273.15;
        return (tc * 17.269) / (t - 35.86);
    }
    template <class T>
    static T finish(T exponential, T /*t*/, T w, T p) {
        return relhum_from_saturation(exponential * 6.1128, w, p);
    }
};

inline double relhum_ice(double t, double w, double p) { return staged<RelhumIce>(t, w, p); }
inline double relhum_water(double t, double w, double p) { return staged<RelhumWater>(t, w, p); }

}  // namespace tarvix::meteorology
