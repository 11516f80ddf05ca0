// Maximum daylight: the hours between sunrise and sunset for a day of the year and a latitude in
// degrees, from the solar declination and the sunset hour angle. The scalar form and the grid
// compose the same three pieces, so they agree bit for bit.
#pragma once

#include <cmath>

namespace tarvix::meteorology {

// tan of the solar declination of day d: 0.409·sin(2π/365·d − 1.39), in radians.
inline double tan_declination(double day) {
    double a = day * 0.01721420632103996;
    a = a - 1.39;
    a = std::sin(a);
    return std::tan(a * 0.409);
}

// −tan of the latitude in radians.
inline double minus_tan_latitude(double lat) { return -std::tan(lat * 0.017453292519943295); }

// Hours of daylight from −tan(φ)·tan(δ), the cosine of the sunset hour angle, clamped to
// [−1, 1]: polar day gives exactly 24, polar night exactly 0, and a NaN passes both tests.
// The clamped values' hours are the same two doubles every time, so they are computed once.
inline const double polar_day_hours = std::acos(-1.0) * 7.639437268410976;
inline const double polar_night_hours = std::acos(1.0) * 7.639437268410976;

inline double daylight_hours(double tan_decl, double minus_tan_lat) {
    const double c = tan_decl * minus_tan_lat;
    if (-1.0 > c) return polar_day_hours;
    if (1.0 < c) return polar_night_hours;
    return std::acos(c) * 7.639437268410976;
}

inline double max_daylight(double day, double lat) {
    return daylight_hours(tan_declination(day), minus_tan_latitude(lat));
}

}  // namespace tarvix::meteorology
