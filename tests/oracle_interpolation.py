"""Plain-Python reference for the interpolation submodule.

Every operation is one rounded double operation in the same order as the
native code, so results must match it bit for bit. Python's float division
and math.log raise where C returns an infinity or a NaN; div and ln give C's
results instead.
"""

import math

from quiet_nan import returns_quiet_nan

NAN = math.nan
INF = math.inf

R_DRY = 287.04
G_INV = 0.10197671667604852
LAPSE_RATE = 0.0065
ALPHA = 0.19026407890550429
ONE_SIXTH = 0.16666666666666666


def div(a, b):
    """IEEE a / b."""
    if b != 0.0 or math.isnan(b):
        return a / b
    if a == 0.0 or math.isnan(a):
        return NAN
    return math.copysign(INF, a) * math.copysign(1.0, b)


def ln(x):
    """C's log: -inf at either zero, NaN below zero and for NaN."""
    if math.isnan(x) or x < 0.0:
        return NAN
    if x == 0.0:
        return -INF
    if x == INF:
        return INF
    return math.log(x)


# --- below-ground extrapolation --------------------------------------------------


def _surface(t_bot, p_sfc, ps, phi_sfc):
    t_surf = ((div(ps, p_sfc) - 1.0) * ALPHA + 1.0) * t_bot
    z_surf = G_INV * phi_sfc
    t_sea = LAPSE_RATE * z_surf + t_surf
    return t_surf, z_surf, t_sea


@returns_quiet_nan
def temp_extrapolate(t_bot, lev, p_sfc, ps, phi_sfc):
    t_surf, z_surf, t_sea = _surface(t_bot, p_sfc, ps, phi_sfc)
    t_cap = t_sea if t_sea < 298.0 else 298.0
    if z_surf >= 2000.0 and z_surf <= 2500.0:
        t_eff = (t_cap * (z_surf - 2000.0) + t_sea * (2500.0 - z_surf)) * 0.002
    elif z_surf > 2500.0:
        t_eff = t_cap
    else:
        t_eff = NAN
    if z_surf < 2000.0:
        expo = ln(div(lev, ps)) * ALPHA
    elif t_eff >= t_surf:
        expo = ln(div(lev, ps)) * div((t_eff - t_surf) * R_DRY, phi_sfc)
    else:
        expo = 0.0
    return t_surf * (((1.0 + expo) + (0.5 * expo) * expo) + ((expo * ONE_SIXTH) * expo) * expo)


@returns_quiet_nan
def geo_height_extrapolate(t_bot, lev, p_sfc, ps, phi_sfc):
    log_ratio = ln(div(lev, ps))
    t_surf, z_surf, t_sea = _surface(t_bot, p_sfc, ps, phi_sfc)
    if t_sea > 290.5 and t_surf <= 290.5:
        alpha_eff, t_mean = (290.5 - t_surf) * div(R_DRY, phi_sfc), t_surf
    elif t_sea > 290.5 and t_surf > 290.5:
        alpha_eff, t_mean = 0.0, (t_surf + 290.5) * 0.5
    else:
        alpha_eff, t_mean = ALPHA, t_surf
    if t_mean < 255.0:
        t_mean = (t_mean + 255.0) * 0.5
    expo = alpha_eff * log_ratio
    factor = ((R_DRY * t_mean) * G_INV) * log_ratio
    return z_surf - factor * ((0.5 * expo + 1.0) + (ONE_SIXTH * expo) * expo)


# --- hybrid levels ------------------------------------------------------------------


@returns_quiet_nan
def hybrid_level(hya, hyb, psfc, p0):
    a = hya * p0
    b = hyb * psfc
    return b + a


@returns_quiet_nan
def hybrid_levels(hya, hyb, psfc, p0):
    """Level-major: every surface pressure for level 0, then level 1, ..."""
    hya, hyb, psfc = (list(map(float, v)) for v in (hya, hyb, psfc))
    return [hybrid_level(hya[k], hyb[k], s, p0) for k in range(len(hya)) for s in psfc]


# --- layer pressure thickness --------------------------------------------------------


@returns_quiet_nan
def delta_pressure(levels, psfc, ptop=None):
    levels = [float(v) for v in levels]
    n = len(levels)
    if n == 0:
        return []
    flipped = n >= 2 and levels[0] > levels[-1]
    q = list(reversed(levels)) if flipped else list(levels)
    if ptop is None:
        ptop = INF
        for x in q:
            if x < ptop:
                ptop = x
    dp = [0.0] * n
    f = 0
    for i, x in enumerate(q):
        if x <= psfc:
            f = i
    if f == 0:
        dp[0] = psfc - ptop
    else:
        dp[0] = (q[0] + q[1]) * 0.5 - ptop
        for i in range(1, f):
            dp[i] = (q[i + 1] - q[i - 1]) * 0.5
        dp[f] = psfc + (q[f] + q[f - 1]) * -0.5
    return dp[::-1] if flipped else dp


# --- batch column interpolation ------------------------------------------------------


@returns_quiet_nan
def interpolate_column(x, y, targets):
    x, y, targets = (list(map(float, v)) for v in (x, y, targets))
    n = len(x)
    ascending = x[n - 1] >= x[0]
    out = []
    for level in targets:
        if ascending:
            if x[0] > level or level > x[n - 1]:
                out.append(NAN)
                continue
            hi = next((j for j in range(n) if x[j] >= level), n - 1)
        else:
            if level > x[0] or x[n - 1] > level:
                out.append(NAN)
                continue
            hi = next((j for j in range(n) if level >= x[j]), 0)
        lo = hi - 1 if hi >= 1 else 0
        d = x[hi] - x[lo]
        if abs(d) < 1e-30:
            out.append(y[lo])
            continue
        t = level - x[lo]
        t = div(t, d)
        u = y[hi] - y[lo]
        u = u * t
        out.append(u + y[lo])
    return out


@returns_quiet_nan
def interpolate_columns(xp_flat, data_flat, new_levels, nlev_in, ncols):
    """Column-major in and out; inputs at least nlev_in * ncols long, nlev_in >= 1."""
    out = []
    for c in range(ncols):
        s = slice(c * nlev_in, (c + 1) * nlev_in)
        out += interpolate_column(list(xp_flat[s]), list(data_flat[s]), list(new_levels))
    return out
