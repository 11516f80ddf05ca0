/*
 * Computes table-based relative humidity for one slice of the input arrays into a buffer the
 * caller supplies.
 */
#include "py_meteorology/blocks.hpp"

#include <cstddef>

#include "py_meteorology/humidity.hpp"
#include "tarvix/quiet_nan.hpp"
#include "tarvix/vector_clones.hpp"

namespace tarvix::meteorology {

TARVIX_VECTOR_CLONES void relhum_table_block(const std::array<DoubleRun, 3>& x, std::size_t begin,
                                             std::size_t end, double* out) {
    // out is indexed from 0: with begin 100, element 103 lands in out[3].
    for (std::size_t i = begin; i < end; ++i)
        out[i - begin] = quiet_nan_or(relhum_table(x[0][i], x[1][i], x[2][i]));
}

}  // namespace tarvix::meteorology
