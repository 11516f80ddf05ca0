#include "py_gradient/parallel_arc_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "py_gradient/wgs84_series.hpp"
#include "tarvix/quiet_nan.hpp"
#include "tarvix/vector_clones.hpp"

namespace tarvix::wgs84 {

// The C library's cos stays one call per element, in a loop of its own; the series and the
// products around it then vectorise. Tiles keep the cosines in the first-level cache.
TARVIX_VECTOR_CLONES void parallel_arc_block(const std::array<DoubleRun, 2>& x, std::size_t first,
                                             std::size_t last, double* out) {
    const DoubleRun lon = x[0].subrun(first, last - first);
    const DoubleRun lat = x[1].subrun(first, last - first);
    constexpr std::size_t tile = 512;
    double c[tile];
    for (std::size_t begin = 0; begin < lat.size(); begin += tile) {
        const std::size_t n = std::min(tile, lat.size() - begin);
        const DoubleRun lat_tile = lat.subrun(begin, n);
        const DoubleRun lon_tile = lon.subrun(begin, n);
        for (std::size_t i = 0; i < n; ++i) c[i] = std::cos(lat_tile[i] * deg_to_rad);
        double* const dst = out + begin;
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = quiet_nan_or(parallel_arc_from_cos(c[i], lon_tile[i], lat_tile[i]));
        }
    }
}

}  // namespace tarvix::wgs84
