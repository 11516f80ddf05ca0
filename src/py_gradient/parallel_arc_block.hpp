// The array forms of the WGS84 series: element loops over runs, vectorised across elements.
// Element i of the output is exactly the scalar function of element i of the inputs.
#pragma once

#include <array>
#include <cstddef>

#include "tarvix/double_run.hpp"

namespace tarvix::wgs84 {

// out[0, end - begin) from the elements [begin, end) of the inputs (lat; lon and lat).
void radius_block(const std::array<DoubleRun, 1>& lat, std::size_t begin, std::size_t end,
                  double* out);
void meridian_arc_block(const std::array<DoubleRun, 1>& lat, std::size_t begin, std::size_t end,
                        double* out);
void parallel_arc_block(const std::array<DoubleRun, 2>& lon_lat, std::size_t begin, std::size_t end,
                        double* out);

}  // namespace tarvix::wgs84
