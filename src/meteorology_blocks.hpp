// Array forms of the meteorology formulas whose element loops vectorise across elements.
// Element i of the output is exactly the scalar function of element i of the inputs.
#pragma once

#include "tarvix/double_run.hpp"

namespace tarvix::meteorology {

// temperature, mixing_ratio and pressure have the same length.
void relhum_table_block(DoubleRun temperature, DoubleRun mixing_ratio, DoubleRun pressure,
                        double* out);

}  // namespace tarvix::meteorology
