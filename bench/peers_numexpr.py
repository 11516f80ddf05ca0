"""The module's formulas as numexpr expressions, for the functions whose formula fits one.

A term used more than once is evaluated once, in its own expression, as a numexpr user would.
numexpr turns a division by a literal into a multiplication by its reciprocal, and its
``where`` evaluates both branches; the operations are otherwise those of the module, in its
order. Table look-ups, searches and scans do not fit: those functions have none here.
"""

import numexpr as ne
import numpy as np

from constants import (ALPHA, ARC_SERIES, DAY_ANGLE, DAY_PHASE, DECL_AMPLITUDE, DEG, G_INV,
                       HEAT_COEFFS, HOURS_PER_RADIAN, LAPSE_RATE, ONE_SIXTH, R_DRY,
                       RADIUS_SERIES)


def _ev(expr, **names):
    return ne.evaluate(expr, local_dict=names)


# --- Ellipsoid series: the squares first, then one expression for the sum --------------------

def _power(n):
    names = [f"x{1 << k}" for k in range(1, 6) if n >> k & 1]
    expr = names[0]
    for name in names[1:]:
        expr = f"({expr} * {name})"
    return expr


def _radius_expr():
    expr = f"({RADIUS_SERIES[24]!r} * {_power(48)})"
    for n in range(46, 0, -2):
        expr = f"({RADIUS_SERIES[n // 2]!r} * {_power(n)} + {expr})"
    return f"({expr} + {RADIUS_SERIES[0]!r})"


def _arc_expr():
    expr = f"({ARC_SERIES[1]!r} * x2 + {ARC_SERIES[0]!r})"
    for n in range(4, 49, 2):
        expr = f"({ARC_SERIES[n // 2]!r} * {_power(n)} + {expr})"
    return f"({expr} * x)"


RADIUS = _radius_expr()
ARC = _arc_expr()
ARC_LON = f"((cos(x * {DEG!r}) * {RADIUS}) * lon) * {DEG!r}"


def _squares(x):
    sq = {"x": x, "x2": _ev("x * x", x=x)}
    for k in (4, 8, 16, 32):
        prev = sq[f"x{k // 2}"]
        sq[f"x{k}"] = _ev("s * s", s=prev)
    return sq


def rad_lat(lat):
    return _ev(RADIUS, **_squares(lat))


def arc_lat(lat):
    return _ev(ARC, **_squares(lat))


def arc_lon(lon, lat):
    return _ev(ARC_LON, lon=lon, **_squares(lat))


# --- Meteorology ------------------------------------------------------------------------------

def dewtemp(tk, rh):
    b = _ev("((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894", tk=tk)
    return _ev("(tk * b) / (b - log(rh * 0.01) * tk)", tk=tk, rh=rh, b=b)


def heat_index(t, rh, alternate=False):
    c = [repr(v) for v in HEAT_COEFFS]
    s = _ev("((0.094 * rh + ((t - 68.0) * 1.2 + 61.0)) + t) * 0.5", t=t, rh=rh)
    hi = _ev(f"(((((({c[0]} + {c[1]} * t) + {c[2]} * rh) + ({c[3]} * t) * rh)"
             f" + ({c[4]} * t) * t) + ({c[5]} * rh) * rh) + (({c[6]} * t) * t) * rh"
             f" + (({c[7]} * t) * rh) * rh) + ((({c[8]} * t) * t) * rh) * rh", t=t, rh=rh)
    return _ev("where(40.0 > t, t, where(79.0 > s, s,"
               " where((t >= 80.0) & (t <= 112.0) & (rh <= 13.0),"
               "       hi + sqrt((17.0 - abs(t - 95.0)) / 17.0) * ((13.0 - rh) * -0.25),"
               " where((t >= 80.0) & (t <= 87.0) & (rh > 85.0),"
               "       hi + ((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0), hi))))",
               t=t, rh=rh, s=s, hi=hi)


def _relhum_exp(w, p, e):
    return _ev("(w / ((0.622 * e) / (p * 0.01 - 0.378 * e))) * 100.0", w=w, p=p, e=e)


def relhum_ice(t, w, p):
    e = _ev("exp((22.571 * (t - 273.15)) / ((t - 273.15) + 273.71)) * 6.1128", t=t)
    return _relhum_exp(w, p, e)


def relhum_water(t, w, p):
    e = _ev("exp(((t - 273.15) * 17.269) / (t - 35.86)) * 6.1128", t=t)
    return _relhum_exp(w, p, e)


def max_daylight(jday, lat):
    # The day and latitude terms are per row and per column: NumPy computes them once.
    td = np.tan(np.sin(jday * DAY_ANGLE - DAY_PHASE) * DECL_AMPLITUDE)[:, None]
    nb = -np.tan(lat * DEG)[None, :]
    c = "(td * nb)"
    return _ev(f"arccos(where(-1.0 > {c}, -1.0, where(1.0 < {c}, 1.0, {c})))"
               f" * {HOURS_PER_RADIAN!r}", td=td, nb=nb).reshape(-1)


_CELSIUS = "(((t - 32.0) * 5.0) / 9.0)"


def saturation_vapor_pressure(t):
    c = _CELSIUS
    return _ev(f"where({c} > 0.0, exp((17.27 * {c}) / ({c} + 237.3)) * 0.6108, nan)",
               t=t, nan=np.nan)


def saturation_vapor_pressure_slope(t):
    c = _CELSIUS
    s = f"({c} + 237.3)"
    return _ev(f"where({c} > 0.0, ((exp((17.27 * {c}) / {s}) * 0.6108) * 4096.0)"
               f" / ({s} * {s}), nan)", t=t, nan=np.nan)


def psychrometric_constant(p):
    return _ev("p * 0.00066474", p=p)


# --- Interpolation ----------------------------------------------------------------------------

def _surface(t_bot, p_sfc, ps, phi_sfc):
    t_surf = _ev(f"((ps / p_sfc - 1.0) * {ALPHA!r} + 1.0) * t_bot",
                 ps=ps, p_sfc=p_sfc, t_bot=t_bot)
    z_surf = _ev(f"{G_INV!r} * phi", phi=phi_sfc)
    t_sea = _ev(f"{LAPSE_RATE!r} * z + ts", z=z_surf, ts=t_surf)
    return t_surf, z_surf, t_sea


def temp_extrapolate(t_bot, lev, p_sfc, ps, phi_sfc):
    ts, z, tsea = _surface(t_bot, p_sfc, ps, phi_sfc)
    cap = "where(tsea < 298.0, tsea, 298.0)"
    teff = _ev(f"where((z >= 2000.0) & (z <= 2500.0),"
               f" ({cap} * (z - 2000.0) + tsea * (2500.0 - z)) * 0.002,"
               f" where(z > 2500.0, {cap}, nan))", z=z, tsea=tsea, nan=np.nan)
    expo = _ev(f"where(z < 2000.0, log(lev / ps) * {ALPHA!r},"
               f" where(teff >= ts, log(lev / ps) * (((teff - ts) * {R_DRY!r}) / phi), 0.0))",
               z=z, lev=lev, ps=ps, teff=teff, ts=ts, phi=phi_sfc)
    return _ev(f"ts * (((1.0 + e) + (0.5 * e) * e) + ((e * {ONE_SIXTH!r}) * e) * e)",
               ts=ts, e=expo)


def geo_height_extrapolate(t_bot, lev, p_sfc, ps, phi_sfc):
    lr = _ev("log(lev / ps)", lev=lev, ps=ps)
    ts, z, tsea = _surface(t_bot, p_sfc, ps, phi_sfc)
    names = dict(ts=ts, tsea=tsea, phi=phi_sfc)
    expo = _ev(f"lr * where((tsea > 290.5) & (ts <= 290.5), (290.5 - ts) * ({R_DRY!r} / phi),"
               f" where((tsea > 290.5) & (ts > 290.5), 0.0, {ALPHA!r}))", lr=lr, **names)
    tm = _ev("where((tsea > 290.5) & (ts > 290.5), (ts + 290.5) * 0.5, ts)", **names)
    return _ev(f"z - ((({R_DRY!r} * where(tm < 255.0, (tm + 255.0) * 0.5, tm)) * {G_INV!r})"
               f" * lr) * ((0.5 * e + 1.0) + ({ONE_SIXTH!r} * e) * e)",
               z=z, tm=tm, lr=lr, e=expo)


def pressure_at_hybrid_levels(hya, hyb, psfc, p0):
    return _ev("hyb * psfc + a", hyb=hyb[:len(hya), None], psfc=psfc[None, :],
               a=(hya * p0)[:, None]).reshape(-1)


def set_threads(n):
    ne.set_num_threads(n)
