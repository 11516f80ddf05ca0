/*
 * Applies the scalar relhum_table at each index; temperature alone sets the count, so the other
 * two inputs and out must be at least as long.
 */
#include "meteorology_blocks.hpp"

#include <cstddef>

#include "meteorology_humidity.hpp"
#include "tarvix/vector_clones.hpp"

namespace tarvix::meteorology {

TARVIX_VECTOR_CLONES void relhum_table_block(DoubleRun temperature, DoubleRun mixing_ratio,
                                             DoubleRun pressure, double* out) {
    for (std::size_t i = 0; i < temperature.size(); ++i) {
        out[i] = relhum_table(temperature[i], mixing_ratio[i], pressure[i]);
    }
}

}  // namespace tarvix::meteorology
