// Vertical linear interpolation of many columns at once, each from its own levels, to one list of
// target levels, without extrapolation.
#pragma once

#include <cstddef>
#include <span>

#include "tarvix/double_run.hpp"
#include "tarvix/result_vector.hpp"

namespace tarvix {

// The inputs shared by every column: levels and values column-major, nlev_in per column.
struct ColumnSource {
    DoubleRun xp_flat;
    DoubleRun data_flat;
    DoubleRun new_levels;
    std::size_t nlev_in;
};

// Column c of `source` at every target level, written into `out` (one slot per target level).
// Faults when the column's range lies outside xp_flat or data_flat, or when it has no level.
void interpolate_column(const ColumnSource& source, std::size_t c, std::span<double> out);

// All `ncols` columns, column-major: the value of column c at target k is at c * nlev_out + k.
// Outside a column's end levels the value is NaN. The columns run in parallel on the worker pool.
// Faults, decided in this order: "capacity overflow" when nlev_out * ncols cannot be a vector;
// "chunk_size must not be zero" when there are no target levels; then the fault of the
// lowest-numbered column that cannot be read. All are decided before the result is allocated.
ResultVector interpolate_columns(const ColumnSource& source, std::size_t ncols);

}  // namespace tarvix
