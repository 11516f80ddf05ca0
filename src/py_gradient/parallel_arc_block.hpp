// The array form of the arc along a parallel: the C library's cos apart from the series, so that
// the series vectorises across elements. Element i of the output is exactly the scalar function of
// element i of the inputs.
#pragma once

#include <array>
#include <cstddef>

#include "tarvix/double_run.hpp"

namespace tarvix::wgs84 {

// out[0, end - begin) from the elements [begin, end) of lon and lat.
void parallel_arc_block(const std::array<DoubleRun, 2>& lon_lat, std::size_t begin, std::size_t end,
                        double* out);

}  // namespace tarvix::wgs84
