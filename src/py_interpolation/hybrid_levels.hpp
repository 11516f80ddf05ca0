// Pressure at hybrid levels: a fixed part and a terrain-following part. The scalar form and the
// grid compose the same two steps, so they agree bit for bit.
#pragma once

namespace tarvix::interpolation {

// Pressure of a hybrid level: the fixed part a = hya * p0 plus the terrain-following part
// hyb * psfc.
inline double hybrid_pressure(double a, double hyb, double psfc) {
    const double b = hyb * psfc;
    return b + a;
}

inline double pressure_at_hybrid_level(double hya, double hyb, double psfc, double p0) {
    return hybrid_pressure(hya * p0, hyb, psfc);
}

}  // namespace tarvix::interpolation
