// The WGS84 radius at a latitude and its arcs, as stored power series in the latitude in
// degrees. Every operation is one rounded double operation in a fixed order: the scalar and the
// array forms call these same functions, so they agree bit for bit.
#pragma once

#include <cmath>

namespace tarvix::wgs84 {

// The even powers 2..48 of x, each the product of the repeated squares x^(2^k) for the set bits
// of n, multiplied from the lowest bit to the highest: another grouping gives other bits.
struct EvenPowers {
    double p2, p4, p6, p8, p10, p12, p14, p16, p18, p20, p22, p24, p26, p28, p30, p32, p34, p36,
        p38, p40, p42, p44, p46, p48;

    explicit EvenPowers(double x) {
        p2 = x * x;
        p4 = p2 * p2;
        p8 = p4 * p4;
        p16 = p8 * p8;
        p32 = p16 * p16;
        p6 = p2 * p4;
        p10 = p2 * p8;
        p12 = p4 * p8;
        p14 = p6 * p8;
        p18 = p2 * p16;
        p20 = p4 * p16;
        p22 = p6 * p16;
        p24 = p8 * p16;
        p26 = p10 * p16;
        p28 = p12 * p16;
        p30 = p14 * p16;
        p34 = p2 * p32;
        p36 = p4 * p32;
        p38 = p6 * p32;
        p40 = p8 * p32;
        p42 = p10 * p32;
        p44 = p12 * p32;
        p46 = p14 * p32;
        p48 = p16 * p32;
    }
};

// Taylor coefficients of lat^n of the radius (metres; lat in degrees). The tabled bits bind.
namespace radius_series {
inline constexpr double c0 = 6378137.0;
inline constexpr double c2 = -6.503227445479265;
inline constexpr double c4 = 0.0006570167359698562;
inline constexpr double c6 = -2.6149919879148737e-08;
inline constexpr double c8 = 5.230533972968213e-13;
inline constexpr double c10 = -4.67346944715945e-18;
inline constexpr double c12 = -3.93234660296995e-23;
inline constexpr double c14 = 2.097559357056278e-27;
inline constexpr double c16 = -3.193974017762929e-32;
inline constexpr double c18 = -3.6472925708443197e-38;
inline constexpr double c20 = 1.3397053128599297e-41;
inline constexpr double c22 = -3.1444592669749843e-46;
inline constexpr double c24 = 2.1850128487566425e-51;
inline constexpr double c26 = 8.206577043230964e-56;
inline constexpr double c28 = -3.0978196377515274e-60;
inline constexpr double c30 = 4.3228529484965665e-65;
inline constexpr double c32 = 3.046775254490674e-70;
inline constexpr double c34 = -2.849931857870538e-74;
inline constexpr double c36 = 6.148328717734688e-79;
inline constexpr double c38 = -2.7137939443995255e-84;
inline constexpr double c40 = -2.2727162692282764e-88;
inline constexpr double c42 = 7.498218361262015e-93;
inline constexpr double c44 = -9.109515657767203e-98;
inline constexpr double c46 = -1.2658181141853572e-102;
inline constexpr double c48 = 8.059930932517799e-107;
}  // namespace radius_series

// D[n] = C[n]·(π/180)/(n + 1): A(lat) = lat·Σ D[n]·lat^n. The tabled bits bind.
namespace arc_series {
inline constexpr double d0 = 111319.49079327357;
inline constexpr double d2 = -0.0378342436432244;
inline constexpr double d4 = 2.29342105667605e-06;
inline constexpr double d6 = -6.520031443198045e-11;
inline constexpr double d8 = 1.0143337718412824e-15;
inline constexpr double d10 = -7.41522084948105e-21;
inline constexpr double d12 = -5.27941504241845e-26;
inline constexpr double d14 = 2.4406211357764938e-30;
inline constexpr double d16 = -3.279138990183233e-35;
inline constexpr double d18 = -3.350382323408522e-41;
inline constexpr double d20 = 1.1134413674222145e-44;
inline constexpr double d22 = -2.3861377131982986e-49;
inline constexpr double d24 = 1.525426736367372e-54;
inline constexpr double d26 = 5.304881100850421e-59;
inline constexpr double d28 = -1.864384562472489e-63;
inline constexpr double d30 = 2.433807000993869e-68;
inline constexpr double d32 = 1.611401810883346e-73;
inline constexpr double d34 = -1.421162696494856e-77;
inline constexpr double d36 = 2.9002318816051725e-82;
inline constexpr double d38 = -1.2144779371911704e-87;
inline constexpr double d40 = -9.674727283335441e-92;
inline constexpr double d42 = 3.0434557776166466e-96;
inline constexpr double d44 = -3.533134255333659e-101;
inline constexpr double d46 = -4.700573154025537e-106;
inline constexpr double d48 = 2.870863923587194e-110;
}  // namespace arc_series

// Degrees to radians, the double nearest to π/180.
inline constexpr double deg_to_rad = 0.017453292519943295;

// The series are inlined into the array loops whatever their size: that is what lets the loops
// vectorise.
#define TARVIX_SERIES_INLINE [[gnu::always_inline]] inline

// Radius R(lat) in metres: highest power first, the constant last.
TARVIX_SERIES_INLINE double radius(double lat) {
    using namespace radius_series;
    const EvenPowers p(lat);
    double acc = c48 * p.p48;
    acc = c46 * p.p46 + acc;
    acc = c44 * p.p44 + acc;
    acc = c42 * p.p42 + acc;
    acc = c40 * p.p40 + acc;
    acc = c38 * p.p38 + acc;
    acc = c36 * p.p36 + acc;
    acc = c34 * p.p34 + acc;
    acc = c32 * p.p32 + acc;
    acc = c30 * p.p30 + acc;
    acc = c28 * p.p28 + acc;
    acc = c26 * p.p26 + acc;
    acc = c24 * p.p24 + acc;
    acc = c22 * p.p22 + acc;
    acc = c20 * p.p20 + acc;
    acc = c18 * p.p18 + acc;
    acc = c16 * p.p16 + acc;
    acc = c14 * p.p14 + acc;
    acc = c12 * p.p12 + acc;
    acc = c10 * p.p10 + acc;
    acc = c8 * p.p8 + acc;
    acc = c6 * p.p6 + acc;
    acc = c4 * p.p4 + acc;
    acc = c2 * p.p2 + acc;
    return acc + c0;
}

// Arc A(lat) along the meridian from the equator, in metres: lowest power first, then ·lat.
TARVIX_SERIES_INLINE double meridian_arc(double lat) {
    using namespace arc_series;
    const EvenPowers p(lat);
    double acc = d2 * p.p2 + d0;
    acc = d4 * p.p4 + acc;
    acc = d6 * p.p6 + acc;
    acc = d8 * p.p8 + acc;
    acc = d10 * p.p10 + acc;
    acc = d12 * p.p12 + acc;
    acc = d14 * p.p14 + acc;
    acc = d16 * p.p16 + acc;
    acc = d18 * p.p18 + acc;
    acc = d20 * p.p20 + acc;
    acc = d22 * p.p22 + acc;
    acc = d24 * p.p24 + acc;
    acc = d26 * p.p26 + acc;
    acc = d28 * p.p28 + acc;
    acc = d30 * p.p30 + acc;
    acc = d32 * p.p32 + acc;
    acc = d34 * p.p34 + acc;
    acc = d36 * p.p36 + acc;
    acc = d38 * p.p38 + acc;
    acc = d40 * p.p40 + acc;
    acc = d42 * p.p42 + acc;
    acc = d44 * p.p44 + acc;
    acc = d46 * p.p46 + acc;
    acc = d48 * p.p48 + acc;
    return acc * lat;
}

// Arc L along the parallel of `lat` for a span of `lon` degrees, in metres, given c, the cosine
// of lat in radians.
TARVIX_SERIES_INLINE double parallel_arc_from_cos(double c, double lon, double lat) {
    const double r = radius(lat);
    return ((c * r) * lon) * deg_to_rad;
}

inline double parallel_arc(double lon, double lat) {
    return parallel_arc_from_cos(std::cos(lat * deg_to_rad), lon, lat);
}

}  // namespace tarvix::wgs84
