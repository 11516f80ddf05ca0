"""Plain-Python reference for the WGS84 radius and arc series.

Coefficients are the stored doubles, and every operation is done in the same
order as the native code, so results must match it bit for bit.
"""

import math

from quiet_nan import returns_quiet_nan

# Coefficients of lat**n (lat in degrees), n = 0, 2, ..., 48.
RADIUS_SERIES = (
    6378137.0,
    -6.503227445479265,
    0.0006570167359698562,
    -2.6149919879148737e-08,
    5.230533972968213e-13,
    -4.67346944715945e-18,
    -3.93234660296995e-23,
    2.097559357056278e-27,
    -3.193974017762929e-32,
    -3.6472925708443197e-38,
    1.3397053128599297e-41,
    -3.1444592669749843e-46,
    2.1850128487566425e-51,
    8.206577043230964e-56,
    -3.0978196377515274e-60,
    4.3228529484965665e-65,
    3.046775254490674e-70,
    -2.849931857870538e-74,
    6.148328717734688e-79,
    -2.7137939443995255e-84,
    -2.2727162692282764e-88,
    7.498218361262015e-93,
    -9.109515657767203e-98,
    -1.2658181141853572e-102,
    8.059930932517799e-107,
)

ARC_SERIES = (
    111319.49079327357,
    -0.0378342436432244,
    2.29342105667605e-06,
    -6.520031443198045e-11,
    1.0143337718412824e-15,
    -7.41522084948105e-21,
    -5.27941504241845e-26,
    2.4406211357764938e-30,
    -3.279138990183233e-35,
    -3.350382323408522e-41,
    1.1134413674222145e-44,
    -2.3861377131982986e-49,
    1.525426736367372e-54,
    5.304881100850421e-59,
    -1.864384562472489e-63,
    2.433807000993869e-68,
    1.611401810883346e-73,
    -1.421162696494856e-77,
    2.9002318816051725e-82,
    -1.2144779371911704e-87,
    -9.674727283335441e-92,
    3.0434557776166466e-96,
    -3.533134255333659e-101,
    -4.700573154025537e-106,
    2.870863923587194e-110,
)

DEG = 0.017453292519943295  # nearest double to pi/180

assert len(RADIUS_SERIES) == len(ARC_SERIES) == 25


def powers(x):
    """Even powers p[n] of x, n = 0..48.

    p[n] multiplies the repeated squares x**(2**k) for the set bits k of n,
    lowest bit first; any other grouping rounds differently.
    """
    sq = [x]
    for _ in range(5):
        sq.append(sq[-1] * sq[-1])
    p = {}
    for n in range(2, 49, 2):
        acc = None
        for k in range(6):
            if n >> k & 1:
                acc = sq[k] if acc is None else acc * sq[k]
        p[n] = acc
    return p


@returns_quiet_nan
def radius(x):
    """R(x) in metres: highest power first, a added last."""
    p = powers(x)
    acc = RADIUS_SERIES[24] * p[48]
    for n in range(46, 0, -2):
        acc = RADIUS_SERIES[n // 2] * p[n] + acc
    return acc + 6378137.0


@returns_quiet_nan
def arc(x):
    """A(x) in metres: lowest power first, then times x."""
    p = powers(x)
    acc = ARC_SERIES[1] * p[2] + ARC_SERIES[0]
    for n in range(4, 49, 2):
        acc = ARC_SERIES[n // 2] * p[n] + acc
    return acc * x


@returns_quiet_nan
def arc_lon(lon, x):
    """L(lon, x) in metres along the parallel of latitude x."""
    t = x * DEG
    # C's cos gives NaN for an infinite argument; math.cos raises instead.
    c = math.nan if math.isinf(t) else math.cos(t)
    return ((c * radius(x)) * lon) * DEG
