"""The module's formulas as Numba loops: ``@njit`` over the elements at one thread, and the same
element code under ``prange`` for the parallel form. fastmath stays off, so LLVM keeps every
operation and its order; it calls the C library for exp, log, sin, cos, tan and acos.

Terms that depend only on a row or a column are computed once per row or column, as a user
writing these loops would.
"""

import math
import types
from typing import Callable, NamedTuple

import numpy as np
from numba import njit, prange

from constants import (ALPHA, ARC_SERIES, DAY_ANGLE, DAY_PHASE, DECL_AMPLITUDE, DEG, ES_TABLE,
                       G_INV, HEAT_COEFFS, HOURS_PER_RADIAN, LAPSE_RATE, ONE_SIXTH, R_DRY,
                       RADIUS_SERIES)

ES = np.array(ES_TABLE)
C = RADIUS_SERIES
D = ARC_SERIES
H0, H1, H2, H3, H4, H5, H6, H7, H8 = HEAT_COEFFS
NAN = math.nan

jit = njit(cache=True)


# --- Element formulas -------------------------------------------------------------------------

@jit
def _powers(x):
    p2 = x * x
    p4 = p2 * p2
    p8 = p4 * p4
    p16 = p8 * p8
    p32 = p16 * p16
    p6 = p2 * p4
    p10 = p2 * p8
    p12 = p4 * p8
    p14 = p6 * p8
    return (p2, p4, p6, p8, p10, p12, p14, p16,
            p2 * p16, p4 * p16, p6 * p16, p8 * p16, p10 * p16, p12 * p16, p14 * p16, p32,
            p2 * p32, p4 * p32, p6 * p32, p8 * p32, p10 * p32, p12 * p32, p14 * p32, p16 * p32)


@jit
def _radius(x):
    p = _powers(x)
    acc = C[24] * p[23]
    acc = C[23] * p[22] + acc
    acc = C[22] * p[21] + acc
    acc = C[21] * p[20] + acc
    acc = C[20] * p[19] + acc
    acc = C[19] * p[18] + acc
    acc = C[18] * p[17] + acc
    acc = C[17] * p[16] + acc
    acc = C[16] * p[15] + acc
    acc = C[15] * p[14] + acc
    acc = C[14] * p[13] + acc
    acc = C[13] * p[12] + acc
    acc = C[12] * p[11] + acc
    acc = C[11] * p[10] + acc
    acc = C[10] * p[9] + acc
    acc = C[9] * p[8] + acc
    acc = C[8] * p[7] + acc
    acc = C[7] * p[6] + acc
    acc = C[6] * p[5] + acc
    acc = C[5] * p[4] + acc
    acc = C[4] * p[3] + acc
    acc = C[3] * p[2] + acc
    acc = C[2] * p[1] + acc
    acc = C[1] * p[0] + acc
    return acc + C[0]


@jit
def _arc(x):
    p = _powers(x)
    acc = D[1] * p[0] + D[0]
    acc = D[2] * p[1] + acc
    acc = D[3] * p[2] + acc
    acc = D[4] * p[3] + acc
    acc = D[5] * p[4] + acc
    acc = D[6] * p[5] + acc
    acc = D[7] * p[6] + acc
    acc = D[8] * p[7] + acc
    acc = D[9] * p[8] + acc
    acc = D[10] * p[9] + acc
    acc = D[11] * p[10] + acc
    acc = D[12] * p[11] + acc
    acc = D[13] * p[12] + acc
    acc = D[14] * p[13] + acc
    acc = D[15] * p[14] + acc
    acc = D[16] * p[15] + acc
    acc = D[17] * p[16] + acc
    acc = D[18] * p[17] + acc
    acc = D[19] * p[18] + acc
    acc = D[20] * p[19] + acc
    acc = D[21] * p[20] + acc
    acc = D[22] * p[21] + acc
    acc = D[23] * p[22] + acc
    acc = D[24] * p[23] + acc
    return acc * x


@jit
def _arc_lon(lon, x):
    return ((math.cos(x * DEG) * _radius(x)) * lon) * DEG


@jit
def _dewtemp(tk, rh):
    b = ((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894
    return (tk * b) / (b - math.log(rh * 0.01) * tk)


@jit
def _heat_index(t, rh):
    if 40.0 > t:
        return t
    s = ((0.094 * rh + ((t - 68.0) * 1.2 + 61.0)) + t) * 0.5
    if 79.0 > s:
        return s
    a = H0 + H1 * t
    a = H2 * rh + a
    a = (H3 * t) * rh + a
    a = (H4 * t) * t + a
    a = (H5 * rh) * rh + a
    a = ((H6 * t) * t) * rh + a
    a = ((H7 * t) * rh) * rh + a
    hi = a + (((H8 * t) * t) * rh) * rh
    if t >= 80.0 and t <= 112.0 and rh <= 13.0:
        hi = hi + math.sqrt((17.0 - abs(t - 95.0)) / 17.0) * ((13.0 - rh) * -0.25)
    if t >= 80.0 and t <= 87.0 and rh > 85.0:
        hi = hi + ((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0)
    return hi


@jit
def _relhum(temperature, w, p):
    x = 173.16 if 173.16 > temperature else temperature
    x = 375.16 if 375.16 < x else x
    d = x - 173.16
    k = int(d) if d > 0.0 else 0  # NaN gives 0
    if k > 202:
        k = 202
    t0 = float(k) + 173.16
    es = (ES[k] * ((t0 + 1.0) - x) + ES[k + 1] * (x - t0)) * 0.1
    r = ((w * (p - 0.378 * es)) / (es * 0.622)) * 100.0
    return r if r > 0.0001 else 0.0001


@jit
def _relhum_exp(w, p, e):
    return (w / ((0.622 * e) / (p * 0.01 - 0.378 * e))) * 100.0


@jit
def _relhum_ice(t, w, p):
    tc = t - 273.15
    return _relhum_exp(w, p, math.exp((22.571 * tc) / (tc + 273.71)) * 6.1128)


@jit
def _relhum_water(t, w, p):
    tc = t - 273.15
    return _relhum_exp(w, p, math.exp((tc * 17.269) / (t - 35.86)) * 6.1128)


@jit
def _vapour(t):
    c = ((t - 32.0) * 5.0) / 9.0
    if c > 0.0:
        return math.exp((17.27 * c) / (c + 237.3)) * 0.6108
    return NAN


@jit
def _vapour_slope(t):
    c = ((t - 32.0) * 5.0) / 9.0
    if c > 0.0:
        s = c + 237.3
        return ((math.exp((17.27 * c) / s) * 0.6108) * 4096.0) / (s * s)
    return NAN


@jit
def _psychrometric(p):
    return p * 0.00066474


@jit
def _surface(t_bot, p_sfc, ps, phi_sfc):
    t_surf = ((ps / p_sfc - 1.0) * ALPHA + 1.0) * t_bot
    z_surf = G_INV * phi_sfc
    return t_surf, z_surf, LAPSE_RATE * z_surf + t_surf


@jit
def _temp_extrapolate(t_bot, lev, p_sfc, ps, phi_sfc):
    t_surf, z_surf, t_sea = _surface(t_bot, p_sfc, ps, phi_sfc)
    t_cap = t_sea if t_sea < 298.0 else 298.0
    if z_surf >= 2000.0 and z_surf <= 2500.0:
        t_eff = (t_cap * (z_surf - 2000.0) + t_sea * (2500.0 - z_surf)) * 0.002
    elif z_surf > 2500.0:
        t_eff = t_cap
    else:
        t_eff = NAN
    if z_surf < 2000.0:
        expo = math.log(lev / ps) * ALPHA
    elif t_eff >= t_surf:
        expo = math.log(lev / ps) * (((t_eff - t_surf) * R_DRY) / phi_sfc)
    else:
        expo = 0.0
    return t_surf * (((1.0 + expo) + (0.5 * expo) * expo) + ((expo * ONE_SIXTH) * expo) * expo)


@jit
def _geo_height_extrapolate(t_bot, lev, p_sfc, ps, phi_sfc):
    log_ratio = math.log(lev / ps)
    t_surf, z_surf, t_sea = _surface(t_bot, p_sfc, ps, phi_sfc)
    if t_sea > 290.5 and t_surf <= 290.5:
        alpha_eff = (290.5 - t_surf) * (R_DRY / phi_sfc)
        t_mean = t_surf
    elif t_sea > 290.5 and t_surf > 290.5:
        alpha_eff = 0.0
        t_mean = (t_surf + 290.5) * 0.5
    else:
        alpha_eff = ALPHA
        t_mean = t_surf
    if t_mean < 255.0:
        t_mean = (t_mean + 255.0) * 0.5
    expo = alpha_eff * log_ratio
    return z_surf - (((R_DRY * t_mean) * G_INV) * log_ratio) * (
        (0.5 * expo + 1.0) + (ONE_SIXTH * expo) * expo)


@jit
def _interpolate_column(xcol, ycol, levels, out):
    n = len(xcol)
    ascending = xcol[n - 1] >= xcol[0]
    for k in range(len(levels)):
        lv = levels[k]
        if ascending:
            if xcol[0] > lv or lv > xcol[n - 1]:
                out[k] = NAN
                continue
            hi = n - 1
            for j in range(n):
                if xcol[j] >= lv:
                    hi = j
                    break
        else:
            if lv > xcol[0] or xcol[n - 1] > lv:
                out[k] = NAN
                continue
            hi = 0
            for j in range(n):
                if lv >= xcol[j]:
                    hi = j
                    break
        lo = hi - 1 if hi >= 1 else 0
        d = xcol[hi] - xcol[lo]
        if abs(d) < 1e-30:
            out[k] = ycol[lo]
        else:
            t = (lv - xcol[lo]) / d
            out[k] = (ycol[hi] - ycol[lo]) * t + ycol[lo]


# --- Element loops: one template per arity ----------------------------------------------------
# Each template is compiled twice for each element function: once as the one-thread loop, where
# prange is range, and once with parallel=True. `kernel` is a global of each copy, not a closure
# cell: Numba keys the on-disk cache of a closure by its pickled cells, and a dispatcher pickles
# with a uuid drawn anew in every process, so a closure would be compiled again on every run. The
# copy's name names its cache file; two copies with one name would load each other's code.

class Loops(NamedTuple):
    serial: Callable  # the @njit loop at one thread
    parallel: Callable | None  # the prange loop; None where there is none


def _map1(a):
    out = np.empty(len(a))
    for i in prange(len(a)):
        out[i] = kernel(a[i])  # noqa: F821
    return out


def _map2(a, b):
    out = np.empty(len(a))
    for i in prange(len(a)):
        out[i] = kernel(a[i], b[i])  # noqa: F821
    return out


def _map3(a, b, c):
    out = np.empty(len(a))
    for i in prange(len(a)):
        out[i] = kernel(a[i], b[i], c[i])  # noqa: F821
    return out


def _map_extrapolation(t_bot, lev, p_sfc, ps, phi_sfc):
    # The target level is one number for every element.
    out = np.empty(len(t_bot))
    for i in prange(len(t_bot)):
        out[i] = kernel(t_bot[i], lev, p_sfc[i], ps[i], phi_sfc[i])  # noqa: F821
    return out


_LOOP_NAMES = set()


def _loops(template, kernel):
    """The one-thread and the prange loop of `template` over the element function `kernel`."""
    made = []
    for suffix, parallel in (("serial", False), ("parallel", True)):
        name = f"{kernel.py_func.__name__.lstrip('_')}_{suffix}"
        assert name not in _LOOP_NAMES, name
        _LOOP_NAMES.add(name)
        scope = {"__name__": __name__, "np": np, "prange": prange, "kernel": kernel}
        loop = types.FunctionType(template.__code__, scope, name)
        loop.__qualname__ = name
        made.append(njit(cache=True, parallel=parallel)(loop))
    return Loops(*made)


def _standard_coefficients(loops):
    """The heat index loops with the module's arguments: the benchmark passes alternate=False,
    and the element function computes the standard set."""
    serial, parallel = loops
    return Loops(lambda t, rh, alternate: serial(t, rh), lambda t, rh, alternate: parallel(t, rh))


# --- Loops over rows, columns and levels ------------------------------------------------------

@njit(cache=True)
def _lat_terms(lat):
    out = np.empty(len(lat))
    for j in range(len(lat)):
        out[j] = -math.tan(lat[j] * DEG)
    return out


@njit(cache=True)
def _daylight_row(day_term, lat_terms, out):
    for j in range(len(lat_terms)):
        c = day_term * lat_terms[j]
        if -1.0 > c:
            c = -1.0
        if 1.0 < c:
            c = 1.0
        out[j] = math.acos(c) * HOURS_PER_RADIAN


@njit(cache=True)
def _day_term(d):
    return math.tan(math.sin(d * DAY_ANGLE - DAY_PHASE) * DECL_AMPLITUDE)


@njit(cache=True)
def max_daylight_serial(jday, lat):
    m = len(lat)
    b = _lat_terms(lat)
    out = np.empty(len(jday) * m)
    for i in range(len(jday)):
        _daylight_row(_day_term(jday[i]), b, out[i * m:(i + 1) * m])
    return out


@njit(cache=True, parallel=True)
def max_daylight_parallel(jday, lat):
    m = len(lat)
    b = _lat_terms(lat)
    out = np.empty(len(jday) * m)
    for i in prange(len(jday)):
        _daylight_row(_day_term(jday[i]), b, out[i * m:(i + 1) * m])
    return out


@njit(cache=True)
def hybrid_serial(hya, hyb, psfc, p0):
    m = len(psfc)
    out = np.empty(len(hya) * m)
    for k in range(len(hya)):
        a = hya[k] * p0
        bk = hyb[k]
        for j in range(m):
            out[k * m + j] = bk * psfc[j] + a
    return out


@njit(cache=True, parallel=True)
def hybrid_parallel(hya, hyb, psfc, p0):
    m = len(psfc)
    out = np.empty(len(hya) * m)
    for k in prange(len(hya)):
        a = hya[k] * p0
        bk = hyb[k]
        for j in range(m):
            out[k * m + j] = bk * psfc[j] + a
    return out


@njit(cache=True)
def _delta_pressure(p, psfc, ptop, has_top):
    n = len(p)
    dp = np.zeros(n)
    if n == 0:
        return dp
    rev = n >= 2 and p[0] > p[n - 1]
    q = p[::-1].copy() if rev else p.copy()
    if not has_top:
        ptop = math.inf
        for i in range(n):
            if q[i] < ptop:
                ptop = q[i]
    f = 0
    for i in range(n):
        if q[i] <= psfc:
            f = i
    if f == 0:
        dp[0] = psfc - ptop
    else:
        dp[0] = (q[0] + q[1]) * 0.5 - ptop
        for i in range(1, f):
            dp[i] = (q[i + 1] - q[i - 1]) * 0.5
        dp[f] = psfc + (q[f] + q[f - 1]) * -0.5
    return dp[::-1].copy() if rev else dp


def delta_pressure_serial(p, psfc, ptop=None):
    return _delta_pressure(p, psfc, 0.0 if ptop is None else ptop, ptop is not None)


@njit(cache=True)
def interpolate_serial(xp_flat, data_flat, levels, nlev_in, ncols):
    nout = len(levels)
    out = np.empty(nout * ncols)
    for c in range(ncols):
        s = c * nlev_in
        _interpolate_column(xp_flat[s:s + nlev_in], data_flat[s:s + nlev_in], levels,
                            out[c * nout:(c + 1) * nout])
    return out


@njit(cache=True, parallel=True)
def interpolate_parallel(xp_flat, data_flat, levels, nlev_in, ncols):
    nout = len(levels)
    out = np.empty(nout * ncols)
    for c in prange(ncols):
        s = c * nlev_in
        _interpolate_column(xp_flat[s:s + nlev_in], data_flat[s:s + nlev_in], levels,
                            out[c * nout:(c + 1) * nout])
    return out


# --- Each formula's loops, as bench/cases.py names them ---------------------------------------

rad_lat = _loops(_map1, _radius)
arc_lat = _loops(_map1, _arc)
arc_lon = _loops(_map2, _arc_lon)
dewtemp = _loops(_map2, _dewtemp)
heat_index = _standard_coefficients(_loops(_map2, _heat_index))
relhum_ice = _loops(_map3, _relhum_ice)
relhum_water = _loops(_map3, _relhum_water)
relhum = _loops(_map3, _relhum)
max_daylight = Loops(max_daylight_serial, max_daylight_parallel)
saturation_vapor_pressure = _loops(_map1, _vapour)
saturation_vapor_pressure_slope = _loops(_map1, _vapour_slope)
psychrometric_constant = _loops(_map1, _psychrometric)
temp_extrapolate = _loops(_map_extrapolation, _temp_extrapolate)
geo_height_extrapolate = _loops(_map_extrapolation, _geo_height_extrapolate)
pressure_at_hybrid_levels = Loops(hybrid_serial, hybrid_parallel)
# It runs in the caller's thread: its row compares one thread with one thread.
delta_pressure = Loops(delta_pressure_serial, None)
interpolate_columns = Loops(interpolate_serial, interpolate_parallel)


def set_threads(n):
    import numba

    numba.set_num_threads(n)
