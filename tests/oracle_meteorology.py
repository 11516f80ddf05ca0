"""Plain-Python reference for the meteorology formulas.

Every operation is one double operation in the same order as the native code,
so results must match it bit for bit. The math wrappers give the C library's
answers where Python's math module raises instead.
"""

import math

from quiet_nan import QUIET_NAN, QUIET_NAN_BITS, returns_quiet_nan

INF, NAN = math.inf, math.nan


# --- the C library's results at the edges -------------------------------------


def c_div(a, b):
    """IEEE division; Python raises at a zero divisor."""
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def c_log(x):
    if math.isnan(x) or x < 0.0:
        return NAN
    if x == 0.0:
        return -INF
    return math.log(x)


def c_exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def c_sqrt(x):
    return NAN if x < 0.0 else math.sqrt(x)


def _nan_at_infinity(f):
    def wrapped(x):
        return NAN if math.isinf(x) else f(x)

    return wrapped


c_sin = _nan_at_infinity(math.sin)
c_tan = _nan_at_infinity(math.tan)


def c_acos(x):
    return NAN if math.isnan(x) or abs(x) > 1.0 else math.acos(x)


# --- relative humidity ------------------------------------------------------------

# Saturation vapour pressure in 0.1 Pa at 173.16 + i kelvin.
ES_TABLE = (
    0.01403, 0.01719, 0.02101, 0.02561, 0.03117, 0.03784, 0.04584, 0.05542, 0.06685, 0.08049,
    0.09672, 0.116, 0.1388, 0.1658, 0.1977, 0.2353, 0.2796, 0.3316, 0.3925, 0.4638,
    0.5472, 0.6444, 0.7577, 0.8894, 1.042, 1.22, 1.425, 1.662, 1.936, 2.252,
    2.615, 3.032, 3.511, 4.06, 4.688, 5.406, 6.225, 7.159, 8.223, 9.432,
    10.8, 12.36, 14.13, 16.12, 18.38, 20.92, 23.8, 27.03, 30.67, 34.76,
    39.35, 44.49, 50.26, 56.71, 63.93, 71.98, 80.97, 90.98, 102.1, 114.5,
    128.3, 143.6, 160.6, 179.4, 200.2, 223.3, 248.8, 276.9, 307.9, 342.1,
    379.8, 421.3, 466.9, 517.0, 572.0, 632.3, 698.5, 770.9, 850.2, 937.0,
    1032.0, 1146.6, 1272.0, 1408.1, 1556.7, 1716.9, 1890.3, 2077.6, 2279.6, 2496.7,
    2729.8, 2980.0, 3247.8, 3534.1, 3839.8, 4164.8, 4510.5, 4876.9, 5265.1, 5675.2,
    6107.8, 6566.2, 7054.7, 7575.3, 8129.4, 8719.2, 9346.5, 10013.0, 10722.0, 11474.0,
    12272.0, 13119.0, 14017.0, 14969.0, 15977.0, 17044.0, 18173.0, 19367.0, 20630.0, 21964.0,
    23373.0, 24861.0, 26430.0, 28086.0, 29831.0, 31671.0, 33608.0, 35649.0, 37796.0, 40055.0,
    42430.0, 44927.0, 47551.0, 50307.0, 53200.0, 56236.0, 59422.0, 62762.0, 66264.0, 69934.0,
    73777.0, 77802.0, 82015.0, 86423.0, 91034.0, 95855.0, 100890.0, 106160.0, 111660.0, 117400.0,
    123400.0, 129650.0, 136170.0, 142980.0, 150070.0, 157460.0, 165160.0, 173180.0, 181530.0, 190220.0,
    199260.0, 208670.0, 218450.0, 228610.0, 239180.0, 250160.0, 261560.0, 273400.0, 285700.0, 298450.0,
    311690.0, 325420.0, 339650.0, 354410.0, 369710.0, 385560.0, 401980.0, 418980.0, 436590.0, 454810.0,
    473670.0, 493170.0, 513350.0, 534220.0, 555800.0, 578090.0, 601130.0, 624940.0, 649530.0, 674920.0,
    701130.0, 728190.0, 756110.0, 784920.0, 814630.0, 845280.0, 876880.0, 909450.0, 943020.0, 977610.0,
    1013250.0, 1049940.0, 1087740.0, 1087740.0,
)  # fmt: skip
assert len(ES_TABLE) == 204


def saturating_u64(d):
    """Truncation toward zero into 0 .. 2**64 - 1; NaN and negatives give 0."""
    if not d > 0.0:
        return 0
    if d >= 2.0**64:
        return 2**64 - 1
    return int(d)


def table_index(temperature):
    """(k, x): the lower table entry and the clamped temperature."""
    x = 173.16 if 173.16 > temperature else temperature
    x = 375.16 if 375.16 < x else x
    return min(saturating_u64(x - 173.16), 202), x


@returns_quiet_nan
def relhum(temperature, mixing_ratio, pressure):
    k, x = table_index(temperature)
    t0 = float(k) + 173.16
    a = (t0 + 1.0) - x
    b = x - t0
    es = (ES_TABLE[k] * a + ES_TABLE[k + 1] * b) * 0.1
    s = pressure - 0.378 * es
    r = ((mixing_ratio * s) / (es * 0.622)) * 100.0
    return r if r > 0.0001 else 0.0001


def _relhum_from(e, w, p):
    qs = c_div(0.622 * e, p * 0.01 - 0.378 * e)
    return c_div(w, qs) * 100.0


@returns_quiet_nan
def relhum_ice(t, w, p):
    tc = t - 273.15
    e = c_exp(c_div(22.571 * tc, tc + 273.71)) * 6.1128
    return _relhum_from(e, w, p)


@returns_quiet_nan
def relhum_water(t, w, p):
    tc = t - 273.15
    e = c_exp(c_div(tc * 17.269, t - 35.86)) * 6.1128
    return _relhum_from(e, w, p)


# --- dew point, vapour pressure, psychrometric constant ---------------------------


@returns_quiet_nan
def dewtemp(tk, rh):
    b = ((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894
    n = tk * b
    l = c_log(rh * 0.01)  # noqa: E741
    d = b - l * tk
    return c_div(n, d)


def celsius(t):
    return ((t - 32.0) * 5.0) / 9.0


@returns_quiet_nan
def saturation_vapor_pressure(t):
    c = celsius(t)
    if not c > 0.0:
        return QUIET_NAN
    return c_exp(c_div(17.27 * c, c + 237.3)) * 0.6108


@returns_quiet_nan
def saturation_vapor_pressure_slope(t):
    c = celsius(t)
    if not c > 0.0:
        return QUIET_NAN
    s = c + 237.3
    return c_div((c_exp(c_div(17.27 * c, s)) * 0.6108) * 4096.0, s * s)


@returns_quiet_nan
def psychrometric_constant(p):
    return p * 0.00066474


# --- heat index ----------------------------------------------------------------------

STANDARD = (-42.379, 2.04901523, 10.14333127, -0.22475541, -0.00683783,
            -0.05481717, 0.00122874, 0.00085282, -1.99e-06)  # fmt: skip
ALTERNATE = (0.363445176, 0.988622465, 4.777114035, -0.114037667, -0.000850208,
             -0.020716198, 0.000687678, 0.000274954, 0.0)  # fmt: skip


def simple_heat_index(t, rh):
    a = ((t - 68.0) * 1.2) + 61.0
    b = ((0.094 * rh) + a) + t
    return b * 0.5


def regression(t, rh, alternate):
    c = ALTERNATE if alternate else STANDARD
    acc = c[0] + (c[1] * t)
    acc = (c[2] * rh) + acc
    acc = ((c[3] * t) * rh) + acc
    acc = ((c[4] * t) * t) + acc
    acc = ((c[5] * rh) * rh) + acc
    acc = (((c[6] * t) * t) * rh) + acc
    acc = (((c[7] * t) * rh) * rh) + acc
    return acc + ((((c[8] * t) * t) * rh) * rh)


@returns_quiet_nan
def heat_index(t, rh, alternate):
    if 40.0 > t:
        return t
    s = simple_heat_index(t, rh)
    if (70.0 if alternate else 79.0) > s:
        return s
    hi = regression(t, rh, alternate)
    if alternate:
        return hi
    if t >= 80.0 and t <= 112.0 and rh <= 13.0:
        u = (13.0 - rh) * -0.25
        w = (17.0 - abs(t - 95.0)) / 17.0
        hi = hi + (c_sqrt(w) * u)
    if t >= 80.0 and t <= 87.0 and rh > 85.0:
        hi = hi + (((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0))
    return hi


# --- maximum daylight ----------------------------------------------------------------


@returns_quiet_nan
def max_daylight(day, lat):
    delta = c_sin(day * 0.01721420632103996 - 1.39) * 0.409
    b = -c_tan(lat * 0.017453292519943295)
    c = c_tan(delta) * b
    if -1.0 > c:
        c = -1.0
    if 1.0 < c:
        c = 1.0
    return c_acos(c) * 7.639437268410976
