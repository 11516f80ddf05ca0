// Temperature and geopotential height on a pressure level below the lowest model level, from a
// standard lapse rate with corrections for high, warm and cold ground. The scalar and the array
// forms call these same routines, so they agree bit for bit.
//
// Every step is one rounded double operation in the order written; comparisons are ordered, so a
// NaN takes the last branch of each choice.
#pragma once

#include <cmath>
#include <limits>

namespace tarvix::interpolation {

inline constexpr double R_DRY = 287.04;               // gas constant of dry air, J/(kg K)
inline constexpr double G_INV = 0.10197671667604852;  // 1 / 9.80616 m/s², rounded once
inline constexpr double LAPSE_RATE = 0.0065;          // K/m
// The nearest double to 0.0065 * 287.04 / 9.80616; evaluating that expression in doubles gives
// the neighbouring double, so the constant is written out.
inline constexpr double ALPHA = 0.19026407890550429;
inline constexpr double ONE_SIXTH = 0.16666666666666666;  // multiplied, never a division by 6

// The lowest level's temperature carried to the surface, K.
inline double surface_temperature(double t_bot, double p_sfc, double ps) {
    return ((ps / p_sfc - 1.0) * ALPHA + 1.0) * t_bot;
}

// Temperature (K) at pressure `lev` below the lowest model level.
inline double temp_extrapolate_scalar(double t_bot, double lev, double p_sfc, double ps,
                                      double phi_sfc) {
    const double t_surf = surface_temperature(t_bot, p_sfc, ps);
    const double z_surf = G_INV * phi_sfc;
    const double t_sea = LAPSE_RATE * z_surf + t_surf;
    const double t_cap = t_sea < 298.0 ? t_sea : 298.0;
    // On high ground the sea-level temperature sets the lapse rate, blended over 2000-2500 m.
    double t_eff = std::numeric_limits<double>::quiet_NaN();
    if (z_surf >= 2000.0 && z_surf <= 2500.0) {
        t_eff = (t_cap * (z_surf - 2000.0) + t_sea * (2500.0 - z_surf)) * 0.002;
    } else if (z_surf > 2500.0) {
        t_eff = t_cap;
    }
    double expo = 0.0;
    if (z_surf < 2000.0) {
        expo = std::log(lev / ps) * ALPHA;
    } else if (t_eff >= t_surf) {
        expo = std::log(lev / ps) * (((t_eff - t_surf) * R_DRY) / phi_sfc);
    }
    return t_surf * (((1.0 + expo) + (0.5 * expo) * expo) + ((expo * ONE_SIXTH) * expo) * expo);
}

// Geopotential height (m) of pressure `lev` below the lowest model level.
inline double geo_height_extrapolate_scalar(double t_bot, double lev, double p_sfc, double ps,
                                            double phi_sfc) {
    const double log_ratio = std::log(lev / ps);
    const double t_surf = surface_temperature(t_bot, p_sfc, ps);
    const double z_surf = G_INV * phi_sfc;
    const double t_sea = LAPSE_RATE * z_surf + t_surf;
    // Warm ground: the lapse rate is cut so that the sea-level temperature stays near 290.5 K.
    double alpha_eff = ALPHA;
    double t_mean = t_surf;
    if (t_sea > 290.5 && t_surf <= 290.5) {
        alpha_eff = (290.5 - t_surf) * (R_DRY / phi_sfc);
    } else if (t_sea > 290.5 && t_surf > 290.5) {
        alpha_eff = 0.0;
        t_mean = (t_surf + 290.5) * 0.5;
    }
    if (t_mean < 255.0) t_mean = (t_mean + 255.0) * 0.5;
    const double expo = alpha_eff * log_ratio;
    return z_surf - (((R_DRY * t_mean) * G_INV) * log_ratio) *
                        ((0.5 * expo + 1.0) + (ONE_SIXTH * expo) * expo);
}

}  // namespace tarvix::interpolation
