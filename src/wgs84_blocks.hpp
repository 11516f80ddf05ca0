// The array forms of the WGS84 series: element loops over runs, vectorised across elements.
// Element i of the output is exactly the scalar function of element i of the inputs.
#pragma once

#include "tarvix/double_run.hpp"

namespace tarvix::wgs84 {

void radius_block(DoubleRun lat, double* out);
void meridian_arc_block(DoubleRun lat, double* out);
// lon and lat have the same length.
void parallel_arc_block(DoubleRun lon, DoubleRun lat, double* out);

}  // namespace tarvix::wgs84
