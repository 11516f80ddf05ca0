#include "tarvix/heat_index.hpp"

#include <cmath>

namespace tarvix {
namespace {

// Coefficients of the nine terms 1, t, rh, t·rh, t², rh², t²·rh, t·rh², t²·rh².
struct Regression {
    double c0, c1, c2, c3, c4, c5, c6, c7, c8;
    double threshold;  // the simple value from which on the regression is used
};

// clang-format off
// The Rothfusz regression; its threshold is 79, not 80.
constexpr Regression standard_set{
    -42.379, 2.04901523, 10.14333127, -0.22475541, -0.00683783, -0.05481717,
    0.00122874, 0.00085282, -1.99e-06,
    79.0};
// c8 is zero, yet its term is still computed and added: it carries NaN and infinities.
constexpr Regression alternate_set{
    0.363445176, 0.988622465, 4.777114035, -0.114037667, -0.000850208, -0.020716198,
    0.000687678, 0.000274954, 0.0,
    70.0};
// clang-format on

// The simple formula, ((t − 68)·1.2 + 61 + 0.094·rh + t)·0.5, one operation per step.
double simple_value(double t, double rh) {
    double a = t - 68.0;
    a = a * 1.2;
    a = a + 61.0;
    double b = 0.094 * rh;
    b = b + a;
    b = b + t;
    return b * 0.5;
}

double regression(const Regression& c, double t, double rh) {
    double acc = c.c0 + (c.c1 * t);
    acc = (c.c2 * rh) + acc;
    acc = ((c.c3 * t) * rh) + acc;
    acc = ((c.c4 * t) * t) + acc;
    acc = ((c.c5 * rh) * rh) + acc;
    acc = (((c.c6 * t) * t) * rh) + acc;
    acc = (((c.c7 * t) * rh) * rh) + acc;
    return acc + ((((c.c8 * t) * t) * rh) * rh);
}

// Hot and dry air (80 to 112 °F, rh at most 13 %) feels cooler than the regression says.
double dry_correction(double t, double rh) {
    const double u = (13.0 - rh) * -0.25;
    const double v = std::fabs(t - 95.0);
    const double w = (17.0 - v) / 17.0;
    return std::sqrt(w) * u;
}

// Warm and humid air (80 to 87 °F, rh above 85 %) feels warmer.
double humid_correction(double t, double rh) {
    const double p = (rh - 85.0) / 10.0;
    const double q = (87.0 - t) / 5.0;
    return p * q;
}

}  // namespace

double heat_index(double t, double rh, bool alternate_coeffs) {
    // Ordered comparisons throughout: a NaN passes every gate and comes out as NaN.
    if (40.0 > t) return t;
    const double s = simple_value(t, rh);
    const Regression& set = alternate_coeffs ? alternate_set : standard_set;
    if (set.threshold > s) return s;
    double hi = regression(set, t, rh);
    if (alternate_coeffs) return hi;
    if (t >= 80.0 && t <= 112.0 && rh <= 13.0) hi = hi + dry_correction(t, rh);
    if (t >= 80.0 && t <= 87.0 && rh > 85.0) hi = hi + humid_correction(t, rh);
    return hi;
}

}  // namespace tarvix
