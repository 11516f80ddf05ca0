// Array forms of the meteorology formulas whose element loops vectorise across elements.
// Element i of the output is exactly the scalar function of element i of the inputs.
#pragma once

#include <array>
#include <cstddef>

#include "tarvix/double_run.hpp"

namespace tarvix::meteorology {

// out[0, end - begin) from the elements [begin, end) of temperature, mixing ratio and pressure.
void relhum_table_block(const std::array<DoubleRun, 3>& x, std::size_t begin, std::size_t end,
                        double* out);

}  // namespace tarvix::meteorology
