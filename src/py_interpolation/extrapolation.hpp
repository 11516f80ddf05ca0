// Temperature and geopotential height on a pressure level below the lowest model level, from a
// standard lapse rate with corrections for high, warm and cold ground. The scalar and the array
// forms call these same routines, so they agree bit for bit.
//
// Every step is one rounded double operation in the order written; comparisons are ordered, so a
// NaN takes the last branch of each choice.
#pragma once

#include <cmath>
#include <limits>

#include "tarvix/lanes.hpp"

namespace tarvix::interpolation {

inline constexpr double R_DRY = 287.04;               // gas constant of dry air, J/(kg K)
inline constexpr double G_INV = 0.10197671667604852;  // 1 / 9.80616 m/s², rounded once
inline constexpr double LAPSE_RATE = 0.0065;          // K/m
// The nearest double to 0.0065 * 287.04 / 9.80616; evaluating that expression in doubles gives
// the neighbouring double, so the constant is written out.
inline constexpr double ALPHA = 0.19026407890550429;
inline constexpr double ONE_SIXTH = 0.16666666666666666;  // multiplied, never a division by 6

// Each routine is staged around its one log (see tarvix/lanes.hpp): written once over a double and
// over Lanes, every choice computes both sides and keeps one, so the array form runs its divisions
// two lanes at a time and takes no branch on the data. The log is taken also where its branch is
// not chosen; the value kept is the same.

// The lowest level's temperature carried to the surface, K.
template <class T>
T surface_temperature(T t_bot, T p_sfc, T ps) {
    return ((ps / p_sfc - 1.0) * ALPHA + 1.0) * t_bot;
}

// Temperature (K) at pressure `lev` below the lowest model level.
struct TempExtrapolation {
    static double call(double x) { return std::log(x); }
    template <class T>
    static T argument(T /*t_bot*/, T lev, T /*p_sfc*/, T ps, T /*phi_sfc*/) {
        return lev / ps;
    }
    template <class T>
    static T finish(T log_ratio, T t_bot, T /*lev*/, T p_sfc, T ps, T phi_sfc) {
        const T t_surf = surface_temperature(t_bot, p_sfc, ps);
        const T z_surf = G_INV * phi_sfc;
        const T t_sea = LAPSE_RATE * z_surf + t_surf;
        const T t_cap = t_sea < 298.0 ? t_sea : splat<T>(298.0);
        // On high ground the sea-level temperature sets the lapse rate, blended over 2000-2500 m.
        const T blend = (t_cap * (z_surf - 2000.0) + t_sea * (2500.0 - z_surf)) * 0.002;
        const T high = z_surf > 2500.0 ? t_cap : splat<T>(std::numeric_limits<double>::quiet_NaN());
        const T t_eff = (z_surf >= 2000.0 && z_surf <= 2500.0) ? blend : high;
        const T lowland = log_ratio * ALPHA;
        const T upland = log_ratio * (((t_eff - t_surf) * R_DRY) / phi_sfc);
        const T expo = z_surf < 2000.0 ? lowland : (t_eff >= t_surf ? upland : splat<T>(0.0));
        return t_surf * (((1.0 + expo) + (0.5 * expo) * expo) + ((expo * ONE_SIXTH) * expo) * expo);
    }
};

// Geopotential height (m) of pressure `lev` below the lowest model level.
struct HeightExtrapolation {
    static double call(double x) { return std::log(x); }
    template <class T>
    static T argument(T t_bot, T lev, T p_sfc, T ps, T phi_sfc) {
        return TempExtrapolation::argument(t_bot, lev, p_sfc, ps, phi_sfc);
    }
    template <class T>
    static T finish(T log_ratio, T t_bot, T /*lev*/, T p_sfc, T ps, T phi_sfc) {
        const T t_surf = surface_temperature(t_bot, p_sfc, ps);
        const T z_surf = G_INV * phi_sfc;
        const T t_sea = LAPSE_RATE * z_surf + t_surf;
        // Warm ground: the lapse rate is cut so that the sea-level temperature stays near 290.5 K.
        const auto warm_sea = t_sea > 290.5;
        const auto cut = warm_sea && t_surf <= 290.5;
        const auto none = warm_sea && t_surf > 290.5;
        const T cut_alpha = (290.5 - t_surf) * (R_DRY / phi_sfc);
        const T alpha_eff = cut ? cut_alpha : (none ? splat<T>(0.0) : splat<T>(ALPHA));
        const T t_warm = none ? (t_surf + 290.5) * 0.5 : t_surf;
        const T t_mean = t_warm < 255.0 ? (t_warm + 255.0) * 0.5 : t_warm;
        const T expo = alpha_eff * log_ratio;
        return z_surf - (((R_DRY * t_mean) * G_INV) * log_ratio) *
                            ((0.5 * expo + 1.0) + (ONE_SIXTH * expo) * expo);
    }
};

inline double temp_extrapolate_scalar(double t_bot, double lev, double p_sfc, double ps,
                                      double phi_sfc) {
    return staged<TempExtrapolation>(t_bot, lev, p_sfc, ps, phi_sfc);
}

inline double geo_height_extrapolate_scalar(double t_bot, double lev, double p_sfc, double ps,
                                            double phi_sfc) {
    return staged<HeightExtrapolation>(t_bot, lev, p_sfc, ps, phi_sfc);
}

}  // namespace tarvix::interpolation
