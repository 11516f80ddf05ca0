#include "tarvix/interpolate_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarvix/checked.hpp"
#include "tarvix/parallel.hpp"

namespace tarvix {
namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Where column c's levels start in both flat inputs, after testing its range in xp_flat, then in
// data_flat, then that it has a level.
std::size_t column_start(const ColumnSource& source, std::size_t c) {
    const std::size_t n = source.nlev_in;
    const std::size_t start = c * n;
    check_range(start, start + n, source.xp_flat.size());
    check_range(start, start + n, source.data_flat.size());
    checked_index(0, n);
    return start;
}

// Faults as the lowest-numbered column that cannot be read would, before any work is done; a
// column fits an input when its whole range lies inside it.
void check_columns(const ColumnSource& source, std::size_t ncols) {
    if (ncols == 0) return;
    const std::size_t n = source.nlev_in;
    if (n == 0) {
        column_start(source, 0);
        return;
    }
    const std::size_t fitting = std::min(source.xp_flat.size() / n, source.data_flat.size() / n);
    if (fitting < ncols) column_start(source, fitting);
}

// One column's levels and values, read in place: NumPy allows unaligned arrays, which DoubleRun
// reads safely.
struct Column {
    DoubleRun xp;
    DoubleRun data;
    std::size_t start;
    std::size_t n;

    double x(std::size_t i) const { return xp[start + i]; }
    double y(std::size_t i) const { return data[start + i]; }
};

// Linear in the level coordinate between levels hi - 1 and hi (both 0 when hi is 0); a flat
// interval takes the lower value.
double interpolate_at(const Column& col, double l, std::size_t hi) {
    const std::size_t lo = hi >= 1 ? hi - 1 : 0;
    const double d = col.x(hi) - col.x(lo);
    if (std::fabs(d) < 1e-30) return col.y(lo);
    double t = l - col.x(lo);
    t = t / d;
    double u = col.y(hi) - col.y(lo);
    u = u * t;
    return u + col.y(lo);
}

// Levels rising with the index (as far as the end levels tell): hi is the first level at or
// above l; a NaN target finds none and takes the last.
double ascending_at(const Column& col, double l) {
    const std::size_t n = col.n;
    if (col.x(0) > l || l > col.x(n - 1)) return quiet_nan;
    std::size_t hi = 0;
    while (hi < n && !(col.x(hi) >= l)) ++hi;
    return interpolate_at(col, l, hi < n ? hi : n - 1);
}

// Levels falling with the index: hi is the first level at or below l; none found takes the first.
double descending_at(const Column& col, double l) {
    const std::size_t n = col.n;
    if (l > col.x(0) || col.x(n - 1) > l) return quiet_nan;
    std::size_t hi = 0;
    while (hi < n && !(l >= col.x(hi))) ++hi;
    return interpolate_at(col, l, hi < n ? hi : 0);
}

}  // namespace

void interpolate_column(const ColumnSource& source, std::size_t c, std::span<double> out) {
    const Column col{source.xp_flat, source.data_flat, column_start(source, c), source.nlev_in};
    const DoubleRun levels = source.new_levels;
    // Only the end levels decide the direction; a NaN end makes the column descending.
    if (col.x(col.n - 1) >= col.x(0)) {
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = ascending_at(col, levels[k]);
    } else {
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = descending_at(col, levels[k]);
    }
}

ResultVector interpolate_columns(const ColumnSource& source, std::size_t ncols) {
    const std::size_t nlev_out = source.new_levels.size();
    const std::size_t count = checked_mul(nlev_out, ncols);
    checked_byte_size(count, sizeof(double));
    // With no target levels, parallel_for_chunks refuses the chunk size below.
    if (nlev_out != 0) check_columns(source, ncols);
    ResultVector out = ResultVector::with_capacity(count);
    // Every slot is written by its column, so the vector is not filled beforehand.
    parallel_for_chunks(std::span<double>(out.data(), count), nlev_out,
                        [&source](std::size_t c, std::span<double> column) {
                            interpolate_column(source, c, column);
                        });
    out.set_size(count);
    return out;
}

}  // namespace tarvix
