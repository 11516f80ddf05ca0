/*
 * Rewrites an array in place, element by element; zero length touches nothing.
 */
#include "tarvix/quiet_nan.hpp"

#include "tarvix/vector_clones.hpp"

namespace tarvix {

TARVIX_VECTOR_CLONES void quiet_nans(double* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) x[i] = quiet_nan_or(x[i]);
}

}  // namespace tarvix
