"""The module's formulas in NumPy, each in two forms with the module's operations and order:

- plain: the straightforward expression a user would write, temporaries and all;
- careful: in place with ``out=``, terms that depend only on a row or column computed once.

Only the result array is new; every temporary is made inside the call. Where NumPy has no
operation of the C library (``exp``, ``log``, ``tan``, ``arccos`` are NumPy's own vector code
here), the bits may differ from the module's: the runner checks and shows it.
"""

import numpy as np

from constants import (ALPHA, ARC_SERIES, DAY_ANGLE, DAY_PHASE, DECL_AMPLITUDE, DEG,
                       ES_TABLE, G_INV, HEAT_COEFFS, HOURS_PER_RADIAN, LAPSE_RATE, ONE_SIXTH,
                       R_DRY, RADIUS_SERIES)

ES = np.array(ES_TABLE)


# --- Ellipsoid series -------------------------------------------------------------------------
# p[n] is the product of the repeated squares x^(2^k) for the set bits k of n, lowest bit first.

def _bits(n):
    return [k for k in range(1, 6) if n >> k & 1]


def _squares(x):
    sq = [x, x * x]
    for _ in range(4):
        sq.append(sq[-1] * sq[-1])
    return sq


def _power(sq, n):
    ks = _bits(n)
    acc = sq[ks[0]]
    for k in ks[1:]:
        acc = acc * sq[k]
    return acc


def _radius_plain(x):
    sq = _squares(x)
    acc = RADIUS_SERIES[24] * _power(sq, 48)
    for n in range(46, 0, -2):
        acc = RADIUS_SERIES[n // 2] * _power(sq, n) + acc
    return acc + RADIUS_SERIES[0]


def rad_lat_plain(lat):
    return _radius_plain(lat)


def arc_lat_plain(lat):
    sq = _squares(lat)
    acc = ARC_SERIES[1] * sq[1] + ARC_SERIES[0]
    for n in range(4, 49, 2):
        acc = ARC_SERIES[n // 2] * _power(sq, n) + acc
    return acc * lat


def arc_lon_plain(lon, lat):
    return ((np.cos(lat * DEG) * _radius_plain(lat)) * lon) * DEG


def _squares_into(x):
    sq = [x]
    for _ in range(5):
        sq.append(np.multiply(sq[-1], sq[-1], out=np.empty_like(x)))
    return sq


def _term_into(sq, coeffs, n, out):
    """out = coeffs[n/2] * p[n]."""
    ks = _bits(n)
    if len(ks) == 1:
        return np.multiply(sq[ks[0]], coeffs[n // 2], out=out)
    np.multiply(sq[ks[0]], sq[ks[1]], out=out)
    for k in ks[2:]:
        out *= sq[k]
    out *= coeffs[n // 2]
    return out


def _radius_careful(x, acc):
    sq = _squares_into(x)
    term = np.empty_like(x)
    _term_into(sq, RADIUS_SERIES, 48, acc)
    for n in range(46, 0, -2):
        acc += _term_into(sq, RADIUS_SERIES, n, term)
    acc += RADIUS_SERIES[0]
    return acc


def rad_lat_careful(lat):
    return _radius_careful(lat, np.empty_like(lat))


def arc_lat_careful(lat):
    sq = _squares_into(lat)
    acc = np.multiply(sq[1], ARC_SERIES[1])
    acc += ARC_SERIES[0]
    term = np.empty_like(lat)
    for n in range(4, 49, 2):
        acc += _term_into(sq, ARC_SERIES, n, term)
    acc *= lat
    return acc


def arc_lon_careful(lon, lat):
    out = np.multiply(lat, DEG)
    np.cos(out, out=out)
    out *= _radius_careful(lat, np.empty_like(lat))
    out *= lon
    out *= DEG
    return out


# --- Dew point, vapour pressure, psychrometric constant ---------------------------------------

def dewtemp_plain(tk, rh):
    b = ((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894
    return (tk * b) / (b - np.log(rh * 0.01) * tk)


def dewtemp_careful(tk, rh):
    b = np.subtract(tk, 273.0)
    b *= -0.57
    b += 597.3
    b /= 0.11024844720496894
    d = np.multiply(rh, 0.01)
    np.log(d, out=d)
    d *= tk
    np.subtract(b, d, out=d)
    b *= tk
    b /= d
    return b


def _celsius(t):
    return ((t - 32.0) * 5.0) / 9.0


def saturation_vapor_pressure_plain(t):
    c = _celsius(t)
    with np.errstate(invalid="ignore"):
        return np.where(c > 0.0, np.exp((17.27 * c) / (c + 237.3)) * 0.6108, np.nan)


def saturation_vapor_pressure_slope_plain(t):
    c = _celsius(t)
    s = c + 237.3
    with np.errstate(invalid="ignore"):
        slope = ((np.exp((17.27 * c) / s) * 0.6108) * 4096.0) / (s * s)
    return np.where(c > 0.0, slope, np.nan)


def _celsius_into(t, out):
    np.subtract(t, 32.0, out=out)
    out *= 5.0
    out /= 9.0
    return out


def _vapour_into(c, out):
    """out = exp((17.27 c) / (c + 237.3)) * 0.6108; also returns c + 237.3."""
    s = np.add(c, 237.3)
    np.multiply(c, 17.27, out=out)
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        out /= s
        np.exp(out, out=out)  # on every element: a masked ufunc loop is slower
    out *= 0.6108
    return out, s


def saturation_vapor_pressure_careful(t):
    c = _celsius_into(t, np.empty_like(t))
    out, _ = _vapour_into(c, np.empty_like(t))
    np.copyto(out, np.nan, where=~(c > 0.0))
    return out


def saturation_vapor_pressure_slope_careful(t):
    c = _celsius_into(t, np.empty_like(t))
    out, s = _vapour_into(c, np.empty_like(t))
    out *= 4096.0
    s *= s
    with np.errstate(divide="ignore", invalid="ignore"):
        out /= s
    np.copyto(out, np.nan, where=~(c > 0.0))
    return out


def psychrometric_constant_plain(p):
    return p * 0.00066474


def psychrometric_constant_careful(p):
    return np.multiply(p, 0.00066474, out=np.empty_like(p))


# --- Heat index (standard coefficients; the benchmark passes alternate=False) -----------------

def _regression(t, rh):
    c0, c1, c2, c3, c4, c5, c6, c7, c8 = HEAT_COEFFS
    a = c0 + c1 * t
    a = c2 * rh + a
    a = (c3 * t) * rh + a
    a = (c4 * t) * t + a
    a = (c5 * rh) * rh + a
    a = ((c6 * t) * t) * rh + a
    a = ((c7 * t) * rh) * rh + a
    return a + (((c8 * t) * t) * rh) * rh


def _simple(t, rh):
    return ((0.094 * rh + ((t - 68.0) * 1.2 + 61.0)) + t) * 0.5


def _dry(t, rh):
    return (t >= 80.0) & (t <= 112.0) & (rh <= 13.0)


def _humid(t, rh):
    return (t >= 80.0) & (t <= 87.0) & (rh > 85.0)


def heat_index_plain(t, rh, alternate=False):
    s = _simple(t, rh)
    hi = _regression(t, rh)
    with np.errstate(invalid="ignore"):
        dry = hi + np.sqrt((17.0 - np.abs(t - 95.0)) / 17.0) * ((13.0 - rh) * -0.25)
    hi = np.where(_dry(t, rh), dry, hi)
    hi = np.where(_humid(t, rh), hi + ((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0), hi)
    return np.where(40.0 > t, t, np.where(79.0 > s, s, hi))


def heat_index_careful(t, rh, alternate=False):
    c0, c1, c2, c3, c4, c5, c6, c7, c8 = HEAT_COEFFS
    out = np.multiply(t, c1)
    out += c0
    term = np.multiply(rh, c2)
    out += term
    for c, factors in ((c3, (t, rh)), (c4, (t, t)), (c5, (rh, rh)), (c6, (t, t, rh)),
                       (c7, (t, rh, rh)), (c8, (t, t, rh, rh))):
        np.multiply(factors[0], c, out=term)
        for f in factors[1:]:
            term *= f
        out += term
    # The corrections touch few elements: gather them.
    i = np.flatnonzero(_dry(t, rh))
    ti, ri = t[i], rh[i]
    out[i] += np.sqrt((17.0 - np.abs(ti - 95.0)) / 17.0) * ((13.0 - ri) * -0.25)
    i = np.flatnonzero(_humid(t, rh))
    ti, ri = t[i], rh[i]
    out[i] += ((ri - 85.0) / 10.0) * ((87.0 - ti) / 5.0)
    # The simple value and its gate, computed in the scratch array.
    np.subtract(t, 68.0, out=term)
    term *= 1.2
    term += 61.0
    s = np.multiply(rh, 0.094)
    s += term
    s += t
    s *= 0.5
    np.copyto(out, s, where=79.0 > s)
    np.copyto(out, t, where=40.0 > t)
    return out


# --- Relative humidity ------------------------------------------------------------------------

def relhum_plain(temperature, w, p):
    x = np.maximum(temperature, 173.16)  # a NaN stays NaN, as in the ordered clamp
    x = np.minimum(x, 375.16)
    d = x - 173.16
    k = np.minimum(np.trunc(np.where(d > 0.0, d, 0.0)), 202.0).astype(np.intp)
    t0 = k.astype(np.float64) + 173.16
    es = (ES[k] * ((t0 + 1.0) - x) + ES[k + 1] * (x - t0)) * 0.1
    r = ((w * (p - 0.378 * es)) / (es * 0.622)) * 100.0
    return np.where(r > 0.0001, r, 0.0001)


def relhum_careful(temperature, w, p):
    x = np.maximum(temperature, 173.16)
    np.minimum(x, 375.16, out=x)
    d = np.subtract(x, 173.16)
    np.maximum(d, 0.0, out=d)  # d is NaN or at least 0 here
    np.nan_to_num(d, copy=False, nan=0.0)
    k = d.astype(np.intp)  # truncates toward zero
    np.minimum(k, 202, out=k)
    t0 = np.add(k, 173.16)
    a = np.add(t0, 1.0)
    a -= x
    a *= ES[k]
    np.subtract(x, t0, out=t0)
    k += 1
    t0 *= ES[k]
    a += t0
    a *= 0.1  # es
    np.multiply(a, 0.378, out=t0)
    np.subtract(p, t0, out=t0)
    t0 *= w
    a *= 0.622
    t0 /= a
    t0 *= 100.0
    return np.fmax(t0, 0.0001, out=t0)  # fmax gives 0.0001 for NaN, like the ordered floor


def _relhum_exp(t, w, p, e):
    qs = (0.622 * e) / (p * 0.01 - 0.378 * e)
    return (w / qs) * 100.0


def relhum_ice_plain(t, w, p):
    tc = t - 273.15
    return _relhum_exp(t, w, p, np.exp((22.571 * tc) / (tc + 273.71)) * 6.1128)


def relhum_water_plain(t, w, p):
    tc = t - 273.15
    return _relhum_exp(t, w, p, np.exp((tc * 17.269) / (t - 35.86)) * 6.1128)


def _relhum_exp_careful(w, p, e, tmp):
    # e holds the vapour pressure; tmp is scratch and becomes the result.
    np.multiply(p, 0.01, out=tmp)
    q = np.multiply(e, 0.378)
    tmp -= q
    np.multiply(e, 0.622, out=q)
    q /= tmp
    np.divide(w, q, out=tmp)
    tmp *= 100.0
    return tmp


def relhum_ice_careful(t, w, p):
    tc = np.subtract(t, 273.15)
    e = np.add(tc, 273.71)
    tc *= 22.571
    np.divide(tc, e, out=e)
    np.exp(e, out=e)
    e *= 6.1128
    return _relhum_exp_careful(w, p, e, tc)


def relhum_water_careful(t, w, p):
    tc = np.subtract(t, 273.15)
    e = np.subtract(t, 35.86)
    tc *= 17.269
    np.divide(tc, e, out=e)
    np.exp(e, out=e)
    e *= 6.1128
    return _relhum_exp_careful(w, p, e, tc)


# --- Maximum daylight -------------------------------------------------------------------------

def _day_term(jday):
    return np.tan(np.sin(jday * DAY_ANGLE - DAY_PHASE) * DECL_AMPLITUDE)


def max_daylight_plain(jday, lat):
    c = _day_term(jday)[:, None] * -np.tan(lat * DEG)[None, :]
    return (np.arccos(np.clip(c, -1.0, 1.0)) * HOURS_PER_RADIAN).ravel()


def max_daylight_careful(jday, lat):
    out = np.empty((len(jday), len(lat)))
    lat_term = np.multiply(lat, DEG)
    np.tan(lat_term, out=lat_term)
    np.negative(lat_term, out=lat_term)
    np.multiply(_day_term(jday)[:, None], lat_term[None, :], out=out)
    np.clip(out, -1.0, 1.0, out=out)  # NaN passes, as the ordered clamps let it
    np.arccos(out, out=out)
    out *= HOURS_PER_RADIAN
    return out.reshape(-1)


# --- Below-ground extrapolation ---------------------------------------------------------------

def _surface(t_bot, p_sfc, ps, phi_sfc):
    t_surf = ((ps / p_sfc - 1.0) * ALPHA + 1.0) * t_bot
    z_surf = G_INV * phi_sfc
    return t_surf, z_surf, LAPSE_RATE * z_surf + t_surf


def temp_extrapolate_plain(t_bot, lev, p_sfc, ps, phi_sfc):
    t_surf, z_surf, t_sea = _surface(t_bot, p_sfc, ps, phi_sfc)
    t_cap = np.where(t_sea < 298.0, t_sea, 298.0)
    band = (z_surf >= 2000.0) & (z_surf <= 2500.0)
    blend = (t_cap * (z_surf - 2000.0) + t_sea * (2500.0 - z_surf)) * 0.002
    t_eff = np.where(band, blend, np.where(z_surf > 2500.0, t_cap, np.nan))
    log_ratio = np.log(lev / ps)
    with np.errstate(invalid="ignore", divide="ignore"):
        high = log_ratio * (((t_eff - t_surf) * R_DRY) / phi_sfc)
    expo = np.where(z_surf < 2000.0, log_ratio * ALPHA, np.where(t_eff >= t_surf, high, 0.0))
    return t_surf * (((1.0 + expo) + (0.5 * expo) * expo) + ((expo * ONE_SIXTH) * expo) * expo)


def geo_height_extrapolate_plain(t_bot, lev, p_sfc, ps, phi_sfc):
    log_ratio = np.log(lev / ps)
    t_surf, z_surf, t_sea = _surface(t_bot, p_sfc, ps, phi_sfc)
    warm_sea = t_sea > 290.5
    with np.errstate(divide="ignore", invalid="ignore"):
        warming = (290.5 - t_surf) * (R_DRY / phi_sfc)
    alpha_eff = np.where(warm_sea & (t_surf <= 290.5), warming,
                         np.where(warm_sea & (t_surf > 290.5), 0.0, ALPHA))
    t_mean = np.where(warm_sea & (t_surf > 290.5), (t_surf + 290.5) * 0.5, t_surf)
    t_mean = np.where(t_mean < 255.0, (t_mean + 255.0) * 0.5, t_mean)
    expo = alpha_eff * log_ratio
    return z_surf - (((R_DRY * t_mean) * G_INV) * log_ratio) * (
        (0.5 * expo + 1.0) + (ONE_SIXTH * expo) * expo)


def _surface_careful(t_bot, p_sfc, ps, phi_sfc):
    t_surf = np.divide(ps, p_sfc)
    t_surf -= 1.0
    t_surf *= ALPHA
    t_surf += 1.0
    t_surf *= t_bot
    z_surf = np.multiply(phi_sfc, G_INV)
    t_sea = np.multiply(z_surf, LAPSE_RATE)
    t_sea += t_surf
    return t_surf, z_surf, t_sea


def temp_extrapolate_careful(t_bot, lev, p_sfc, ps, phi_sfc):
    t_surf, z_surf, t_sea = _surface_careful(t_bot, p_sfc, ps, phi_sfc)
    t_cap = np.fmin(t_sea, 298.0)  # fmin gives 298.0 for NaN, like the ordered test
    # t_eff: the blend, then t_cap above the band and NaN below it (or for a NaN height).
    t_eff = np.subtract(z_surf, 2000.0)
    t_eff *= t_cap
    blend = np.subtract(2500.0, z_surf)
    blend *= t_sea
    t_eff += blend
    t_eff *= 0.002
    np.copyto(t_eff, t_cap, where=z_surf > 2500.0)
    np.copyto(t_eff, np.nan, where=~(z_surf >= 2000.0))
    # expo, into blend: the high-ground exponent, then the low-ground one, then 0.
    log_ratio = np.divide(lev, ps, out=t_sea)
    np.log(log_ratio, out=log_ratio)
    expo = np.subtract(t_eff, t_surf, out=blend)
    expo *= R_DRY
    with np.errstate(divide="ignore", invalid="ignore"):
        expo /= phi_sfc
    expo *= log_ratio
    np.copyto(expo, 0.0, where=~(t_eff >= t_surf))
    log_ratio *= ALPHA
    np.copyto(expo, log_ratio, where=z_surf < 2000.0)
    # The series, with t_cap and t_eff as scratch.
    term = np.multiply(expo, 0.5, out=t_cap)
    term *= expo
    out = np.add(expo, 1.0, out=t_eff)
    out += term
    np.multiply(expo, ONE_SIXTH, out=term)
    term *= expo
    term *= expo
    out += term
    out *= t_surf
    return out


def geo_height_extrapolate_careful(t_bot, lev, p_sfc, ps, phi_sfc):
    log_ratio = np.divide(lev, ps)
    np.log(log_ratio, out=log_ratio)
    t_surf, z_surf, t_sea = _surface_careful(t_bot, p_sfc, ps, phi_sfc)
    warm_sea = t_sea > 290.5
    warm_surf = t_surf > 290.5
    # alpha_eff: the warming exponent, 0 where both are warm, ALPHA where the sea level is not.
    alpha_eff = np.subtract(290.5, t_surf)
    with np.errstate(divide="ignore", invalid="ignore"):
        alpha_eff *= np.divide(R_DRY, phi_sfc, out=t_sea)
    both = warm_sea & warm_surf
    np.copyto(alpha_eff, 0.0, where=both)
    np.copyto(alpha_eff, ALPHA, where=~warm_sea)
    t_mean = np.add(t_surf, 290.5, out=t_sea)
    t_mean *= 0.5
    np.copyto(t_mean, t_surf, where=~both)
    cold = np.add(t_mean, 255.0, out=t_surf)
    cold *= 0.5
    np.copyto(t_mean, cold, where=t_mean < 255.0)
    expo = np.multiply(alpha_eff, log_ratio, out=alpha_eff)
    series = np.multiply(expo, 0.5, out=cold)
    series += 1.0
    term = np.multiply(expo, ONE_SIXTH)
    term *= expo
    series += term
    factor = np.multiply(t_mean, R_DRY, out=term)
    factor *= G_INV
    factor *= log_ratio
    factor *= series
    return np.subtract(z_surf, factor, out=z_surf)


# --- Hybrid levels, layer thickness -----------------------------------------------------------

def pressure_at_hybrid_levels_plain(hya, hyb, psfc, p0):
    return (hyb[:, None] * psfc[None, :] + (hya * p0)[:, None]).ravel()


def pressure_at_hybrid_levels_careful(hya, hyb, psfc, p0):
    out = np.empty((len(hya), len(psfc)))
    np.multiply(hyb[:len(hya), None], psfc[None, :], out=out)
    out += np.multiply(hya, p0)[:, None]
    return out.reshape(-1)


def _top_down(p):
    return len(p) >= 2 and p[0] > p[-1]


def delta_pressure_plain(p, psfc, ptop=None):
    n = len(p)
    if n == 0:
        return np.empty(0)
    rev = _top_down(p)
    q = p[::-1].copy() if rev else p.copy()
    if ptop is None:
        ptop = np.fmin.reduce(q, initial=np.inf)  # NaN ignored; +inf if all are NaN
    below = np.flatnonzero(q <= psfc)
    f = below[-1] if len(below) else 0
    dp = np.zeros(n)
    if f == 0:
        dp[0] = psfc - ptop
    else:
        dp[0] = (q[0] + q[1]) * 0.5 - ptop
        dp[1:f] = (q[2:f + 1] - q[:f - 1]) * 0.5
        dp[f] = psfc + (q[f] + q[f - 1]) * -0.5
    return dp[::-1].copy() if rev else dp


def delta_pressure_careful(p, psfc, ptop=None):
    n = len(p)
    dp = np.empty(n)
    if n == 0:
        return dp
    rev = _top_down(p)
    q = p[::-1] if rev else p  # views: no working copy
    d = dp[::-1] if rev else dp
    if ptop is None:
        ptop = np.fmin.reduce(q, initial=np.inf)
    at_or_above = np.less_equal(q, psfc)
    last = at_or_above[::-1].argmax()
    f = n - 1 - last if at_or_above[n - 1 - last] else 0
    d[f + 1:] = 0.0
    if f == 0:
        d[0] = psfc - ptop
    else:
        d[0] = (q[0] + q[1]) * 0.5 - ptop
        inner = np.subtract(q[2:f + 1], q[:f - 1], out=d[1:f])
        inner *= 0.5
        d[f] = psfc + (q[f] + q[f - 1]) * -0.5
    return dp


# --- Batch column interpolation ---------------------------------------------------------------
# Columns are rows of (ncols, nlev_in) views; the result is (ncols, nlev_out), flattened.

def _columns(xp_flat, data_flat, nlev_in, ncols):
    size = nlev_in * ncols
    return xp_flat[:size].reshape(ncols, nlev_in), data_flat[:size].reshape(ncols, nlev_in)


def _interpolate(l, xlo, xhi, ylo, yhi):
    d = xhi - xlo
    with np.errstate(divide="ignore", invalid="ignore"):
        r = (yhi - ylo) * ((l - xlo) / d) + ylo
    return np.where(np.abs(d) < 1e-30, ylo, r)


def interpolate_columns_plain(xp_flat, data_flat, new_levels, nlev_in, ncols):
    xp, y = _columns(xp_flat, data_flat, nlev_in, ncols)
    n = nlev_in
    asc = (xp[:, -1] >= xp[:, 0])[:, None]
    lv = new_levels[None, :]
    x0, xn = xp[:, :1], xp[:, -1:]
    outside = np.where(asc, (x0 > lv) | (lv > xn), (lv > x0) | (xn > lv))
    l3 = new_levels[None, :, None]
    x3 = xp[:, None, :]
    reach = np.where(asc[:, :, None], x3 >= l3, l3 >= x3)
    hi = np.where(reach.any(axis=2), reach.argmax(axis=2), np.where(asc, n - 1, 0))
    lo = np.maximum(hi - 1, 0)
    take = lambda a, i: np.take_along_axis(a, i, axis=1)  # noqa: E731
    r = _interpolate(lv, take(xp, lo), take(xp, hi), take(y, lo), take(y, hi))
    return np.where(outside, np.nan, r).ravel()


def interpolate_columns_careful(xp_flat, data_flat, new_levels, nlev_in, ncols):
    xp, y = _columns(xp_flat, data_flat, nlev_in, ncols)
    n = nlev_in
    out = np.empty((ncols, len(new_levels)))
    asc = xp[:, -1] >= xp[:, 0]
    desc = ~asc
    any_desc = desc.any()
    x0, xn = xp[:, 0], xp[:, -1]
    lo_end = np.where(asc, x0, xn)  # the range test is lo_end > l or l > hi_end
    hi_end = np.where(asc, xn, x0)
    default = np.where(asc, n - 1, 0)
    rows = np.arange(ncols)
    reach = np.empty(xp.shape, dtype=bool)
    for k, l in enumerate(new_levels):
        np.greater_equal(xp, l, out=reach)
        if any_desc:
            reach[desc] = l >= xp[desc]
        first = reach.argmax(axis=1)
        hi = np.where(reach[rows, first], first, default)
        lo = np.maximum(hi - 1, 0)
        r = _interpolate(l, xp[rows, lo], xp[rows, hi], y[rows, lo], y[rows, hi])
        r[(lo_end > l) | (l > hi_end)] = np.nan
        out[:, k] = r
    return out.reshape(-1)
