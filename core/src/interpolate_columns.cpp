#include "tarvix/interpolate_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarvix/checked.hpp"
#include "tarvix/parallel.hpp"
#include "tarvix/quiet_nan.hpp"

namespace tarvix {
namespace {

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
inline double interpolate_at(const Column& col, double l, std::size_t hi) {
    const std::size_t lo = hi >= 1 ? hi - 1 : 0;
    const double d = col.x(hi) - col.x(lo);
    if (std::fabs(d) < 1e-30) return col.y(lo);
    double t = l - col.x(lo);
    t = t / d;
    double u = col.y(hi) - col.y(lo);
    u = u * t;
    return u + col.y(lo);
}

// Finds, for one target after another, the first level that reaches it: at or above it in an
// ascending column, at or below it in a descending one; n when none does. Each search scans
// forward from the first level, except that the levels before the place where the previous
// search stopped failed to reach the previous target, so they cannot reach a target beyond it
// either: the search then starts there. Sorted targets cost a column its levels plus its targets.
template <bool Ascending>
class FirstReaching {
  public:
    explicit FirstReaching(const Column& col) : col_(col) {}

    std::size_t operator()(double l) {
        if (!beyond(l, last_)) from_ = 0;
        std::size_t j = from_;
        while (j < col_.n && !reaches(col_.x(j), l)) ++j;
        last_ = l;
        from_ = j;
        return j;
    }

  private:
    // Ordered comparisons: a NaN on either side reaches nothing and is beyond nothing.
    static bool reaches(double x, double l) { return Ascending ? x >= l : l >= x; }
    static bool beyond(double l, double last) { return Ascending ? l >= last : last >= l; }

    const Column& col_;
    double last_ = Ascending ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
    std::size_t from_ = 0;  // no level before it reaches last_
};

// Targets outside the end levels give NaN; a target that no level reaches (a NaN) takes the
// last level of an ascending column and the first of a descending one.
template <bool Ascending>
void interpolate_targets(const Column& col, DoubleRun levels, std::span<double> out) {
    const std::size_t n = col.n;
    const double first = col.x(0);
    const double last = col.x(n - 1);
    FirstReaching<Ascending> first_reaching(col);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double l = levels[k];
        if (Ascending ? (first > l || l > last) : (l > first || last > l)) {
            out[k] = quiet_nan;
            continue;
        }
        const std::size_t hi = first_reaching(l);
        out[k] = quiet_nan_or(interpolate_at(col, l, hi < n ? hi : (Ascending ? n - 1 : 0)));
    }
}

}  // namespace

void interpolate_column(const ColumnSource& source, std::size_t c, std::span<double> out) {
    const Column col{source.xp_flat, source.data_flat, column_start(source, c), source.nlev_in};
    // Only the end levels decide the direction; a NaN end makes the column descending.
    if (col.x(col.n - 1) >= col.x(0)) {
        interpolate_targets<true>(col, source.new_levels, out);
    } else {
        interpolate_targets<false>(col, source.new_levels, out);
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
