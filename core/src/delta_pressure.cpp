#include "tarvix/delta_pressure.hpp"

#include <cstddef>
#include <limits>

namespace tarvix {
namespace {

// Smallest level, NaN ignored, +infinity if every level is NaN: a running value that takes x
// whenever x < it, in the working order. Four running values at once reach the same value; only
// the sign of a zero minimum depends on the order, so that one is looked up in working order.
template <class Working>
double smallest_level(DoubleRun p, const Working& q) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t n = p.size();
    double m0 = inf, m1 = inf, m2 = inf, m3 = inf;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const double x0 = p[i], x1 = p[i + 1], x2 = p[i + 2], x3 = p[i + 3];
        m0 = x0 < m0 ? x0 : m0;
        m1 = x1 < m1 ? x1 : m1;
        m2 = x2 < m2 ? x2 : m2;
        m3 = x3 < m3 ? x3 : m3;
    }
    for (; i < n; ++i) m0 = p[i] < m0 ? p[i] : m0;
    m0 = m1 < m0 ? m1 : m0;
    m0 = m2 < m0 ? m2 : m0;
    m0 = m3 < m0 ? m3 : m0;
    if (m0 != 0.0) return m0;
    // The running value keeps the first zero it meets.
    for (i = 0; q(i) != 0.0; ++i) {
    }
    return q(i);
}

// The thicknesses for levels q in working order (top first as far as the end values tell),
// written through `at`, which maps a working index to its slot in the caller's order.
template <class Working, class Slot>
void thicknesses(std::size_t n, const Working& q, const Slot& at, double psfc, double ptop) {
    // Surface index: the last level at or above the ground; none counts as the first.
    std::size_t f = n - 1;
    while (f > 0 && !(q(f) <= psfc)) --f;
    if (f == 0) {
        at(0) = psfc - ptop;
    } else {
        at(0) = (q(0) + q(1)) * 0.5 - ptop;
        for (std::size_t i = 1; i < f; ++i) at(i) = (q(i + 1) - q(i - 1)) * 0.5;
        at(f) = psfc + (q(f) + q(f - 1)) * -0.5;
    }
    // Levels below the ground.
    for (std::size_t i = f + 1; i < n; ++i) at(i) = 0.0;
}

template <bool Reversed>
void delta_pressure_in_order(DoubleRun p, double psfc, std::optional<double> pressure_top,
                             double* dst) {
    const std::size_t n = p.size();
    const auto q = [p, n](std::size_t i) { return Reversed ? p[n - 1 - i] : p[i]; };
    const auto at = [dst, n](std::size_t i) -> double& { return dst[Reversed ? n - 1 - i : i]; };
    const double ptop = pressure_top ? *pressure_top : smallest_level(p, q);
    thicknesses(n, q, at, psfc, ptop);
}

}  // namespace

ResultVector delta_pressure_1d(DoubleRun levels, double surface_pressure,
                               std::optional<double> pressure_top) {
    const std::size_t n = levels.size();
    ResultVector out = ResultVector::with_capacity(n);
    if (n == 0) return out;
    // Surface first when the first level has the larger pressure; equal or NaN ends keep the
    // order. The levels are read in working order in place rather than copied.
    if (n >= 2 && levels[0] > levels[n - 1]) {
        delta_pressure_in_order<true>(levels, surface_pressure, pressure_top, out.data());
    } else {
        delta_pressure_in_order<false>(levels, surface_pressure, pressure_top, out.data());
    }
    out.set_size(n);
    return out;
}

}  // namespace tarvix
