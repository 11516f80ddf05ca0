#include "tarvix/heat_index.hpp"

#include <cmath>
#include <cstddef>

#include "tarvix/bit_select.hpp"
#include "tarvix/quiet_nan.hpp"
#include "tarvix/vector_clones.hpp"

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
inline double simple_value(double t, double rh) {
    double a = t - 68.0;
    a = a * 1.2;
    a = a + 61.0;
    double b = 0.094 * rh;
    b = b + a;
    b = b + t;
    return b * 0.5;
}

inline double regression(const Regression& c, double t, double rh) {
    double acc = c.c0 + (c.c1 * t);
    acc = (c.c2 * rh) + acc;
    acc = ((c.c3 * t) * rh) + acc;
    acc = ((c.c4 * t) * t) + acc;
    acc = ((c.c5 * rh) * rh) + acc;
    acc = (((c.c6 * t) * t) * rh) + acc;
    acc = (((c.c7 * t) * rh) * rh) + acc;
    return acc + ((((c.c8 * t) * t) * rh) * rh);
}

// Hot and dry air (80 to 112 °F, rh at most 13 %) feels cooler than the regression says. Outside
// that gate w can be negative: the clamp keeps the discarded root from raising the invalid flag,
// and inside it w is never negative, so the root there is the same.
inline double dry_correction(double t, double rh) {
    const double u = (13.0 - rh) * -0.25;
    const double v = std::fabs(t - 95.0);
    const double w = (17.0 - v) / 17.0;
    return std::sqrt(bit_select(w > 0.0, w, 0.0)) * u;
}

// Warm and humid air (80 to 87 °F, rh above 85 %) feels warmer.
inline double humid_correction(double t, double rh) {
    const double p = (rh - 85.0) / 10.0;
    const double q = (87.0 - t) / 5.0;
    return p * q;
}

// Every candidate is computed and the gates select among them, without a branch: on mixed data
// branches mispredict, and a loop of selects vectorises. The gates are the ordered comparisons
// of the plain tests (t below 40 gives t, s below the threshold gives s, then the corrections),
// so a NaN still fails each of them and comes out as NaN.
template <bool Alternate>
[[gnu::always_inline]] inline double heat_index_of(double t, double rh) {
    const Regression& set = Alternate ? alternate_set : standard_set;
    const double s = simple_value(t, rh);
    double hi = regression(set, t, rh);
    if constexpr (!Alternate) {
        const bool dry = (t >= 80.0) & (t <= 112.0) & (rh <= 13.0);
        const double with_dry = hi + dry_correction(t, rh);
        hi = bit_select(dry, with_dry, hi);
        const bool humid = (t >= 80.0) & (t <= 87.0) & (rh > 85.0);
        const double with_humid = hi + humid_correction(t, rh);
        hi = bit_select(humid, with_humid, hi);
    }
    const double above_40 = bit_select(set.threshold > s, s, hi);
    return bit_select(40.0 > t, t, above_40);
}

template <bool Alternate>
[[gnu::always_inline]] inline void heat_index_loop(DoubleRun t, DoubleRun rh, double* out) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        out[i] = quiet_nan_or(heat_index_of<Alternate>(t[i], rh[i]));
    }
}

}  // namespace

double heat_index(double t, double rh, bool alternate_coeffs) {
    return alternate_coeffs ? heat_index_of<true>(t, rh) : heat_index_of<false>(t, rh);
}

TARVIX_VECTOR_CLONES void heat_index_block(DoubleRun t, DoubleRun rh, bool alternate_coeffs,
                                           double* out) {
    if (alternate_coeffs) {
        heat_index_loop<true>(t, rh, out);
    } else {
        heat_index_loop<false>(t, rh, out);
    }
}

}  // namespace tarvix
