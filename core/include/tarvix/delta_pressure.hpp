// Pressure thickness of the layers of one column of pressure levels.
#pragma once

#include <optional>

#include "tarvix/double_run.hpp"
#include "tarvix/result_vector.hpp"

namespace tarvix {

// For each level of `levels` (top first or surface first), the thickness of the layer it stands
// for: from the midpoint with the level above to the midpoint with the level below, the top layer
// starting at `pressure_top` (or the smallest level when absent) and the lowest level above the
// ground ending at `surface_pressure`; 0 for levels below the ground. The result is in the order
// of `levels`. Runs in the calling thread.
ResultVector delta_pressure_1d(DoubleRun levels, double surface_pressure,
                               std::optional<double> pressure_top);

}  // namespace tarvix
