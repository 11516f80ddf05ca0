#include "tarvix/delta_pressure.hpp"

#include <cstddef>
#include <limits>

#include "tarvix/quiet_nan.hpp"
#include "tarvix/vector_clones.hpp"

namespace tarvix {
namespace {

// The smallest level, NaN ignored, +infinity if every level is NaN: in working order, a running
// value that takes x whenever x < it. Four running values, each over its own elements, reach the
// same value in any order but for the sign of a zero minimum, which is then looked up in working
// order.
struct RunningMin {
    static constexpr double inf = std::numeric_limits<double>::infinity();
    double lane[4] = {inf, inf, inf, inf};

    void take(std::size_t k, double x) { lane[k] = x < lane[k] ? x : lane[k]; }

    void take_all(DoubleRun p, std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) take(0, p[j]);
    }

    double value() const {
        double m = lane[0];
        for (std::size_t k = 1; k < 4; ++k) m = lane[k] < m ? lane[k] : m;
        return m;
    }
};

// The inner thicknesses d[j] = (p[j + Step] - p[j - Step]) * 0.5 for j in [begin, end), in array
// order (Step is +1 for a column top first, -1 surface first), and the running minimum over
// p[begin, end) in the same pass: the column is read once.
template <int Step>
TARVIX_VECTOR_CLONES void inner_thicknesses(DoubleRun p, std::size_t begin, std::size_t end,
                                            double* d, RunningMin& running) {
    // A local copy stays in registers: through the reference, every store to d might change it.
    RunningMin min = running;
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            min.take(k, p[j + k]);
            d[j + k] = quiet_nan_or((p[j + k + Step] - p[j + k - Step]) * 0.5);
        }
    }
    for (; j < end; ++j) {
        min.take(0, p[j]);
        d[j] = quiet_nan_or((p[j + Step] - p[j - Step]) * 0.5);
    }
    running = min;
}

// The thicknesses in working order i (top first as far as the end values tell), which is array
// order, or its reverse when Reversed.
template <bool Reversed>
void delta_pressure_in_order(DoubleRun p, double psfc, std::optional<double> pressure_top,
                             double* dst) {
    const std::size_t n = p.size();
    const auto slot = [n](std::size_t i) { return Reversed ? n - 1 - i : i; };
    const auto q = [p, slot](std::size_t i) { return p[slot(i)]; };
    // Surface index: the last level at or above the ground; none counts as the first.
    std::size_t f = n - 1;
    while (f > 0 && !(q(f) <= psfc)) --f;
    // Working levels 1 .. f-1 lie at array indices [begin, end).
    std::size_t begin = 0, end = 0;
    if (f >= 2) {
        begin = Reversed ? n - f : 1;
        end = Reversed ? n - 1 : f;
    }
    RunningMin min;
    inner_thicknesses<Reversed ? -1 : 1>(p, begin, end, dst, min);
    double ptop;
    if (pressure_top) {
        ptop = *pressure_top;
    } else {
        min.take_all(p, 0, begin);
        min.take_all(p, end, n);
        ptop = min.value();
        if (ptop == 0.0) {
            // The running value keeps the first zero it meets. Another thread may have changed
            // the levels since they were read: the search stops at the end, and if it finds no
            // zero any more, the zero already found stays.
            for (std::size_t i = 0; i < n; ++i) {
                const double x = q(i);
                if (x == 0.0) {
                    ptop = x;
                    break;
                }
            }
        }
    }
    if (f == 0) {
        dst[slot(0)] = quiet_nan_or(psfc - ptop);
    } else {
        dst[slot(0)] = quiet_nan_or((q(0) + q(1)) * 0.5 - ptop);
        dst[slot(f)] = quiet_nan_or(psfc + (q(f) + q(f - 1)) * -0.5);
    }
    // Levels below the ground.
    for (std::size_t i = f + 1; i < n; ++i) dst[slot(i)] = 0.0;
}

}  // namespace

ResultVector delta_pressure_1d(DoubleRun levels, double surface_pressure,
                               std::optional<double> pressure_top) {
    const std::size_t n = levels.size();
    ResultVector out = ResultVector::with_capacity(n);
    if (n == 0) return out;
    // Surface first when the first level has the larger pressure; equal or NaN ends keep the
    // order. The levels are read in working order in place rather than copied, so they can
    // change during the call: no pass may rely on what an earlier pass read.
    if (n >= 2 && levels[0] > levels[n - 1]) {
        delta_pressure_in_order<true>(levels, surface_pressure, pressure_top, out.data());
    } else {
        delta_pressure_in_order<false>(levels, surface_pressure, pressure_top, out.data());
    }
    out.set_size(n);
    return out;
}

}  // namespace tarvix
