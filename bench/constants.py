"""Constants of the module's formulas, shared by every peer implementation of the benchmark.

Each value is the double the module stores; the peers must use these exact bits. The test
suite's oracles state the saturation table, the series, the heat index coefficients and the
extrapolation constants: they come from there, so that the peers and the oracles cannot drift
apart. The daylight constants are written inline in the oracle, and here.
"""

import os
import sys

# The oracles live with the tests; this module is the benchmark's one way to them.
TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests")
if TESTS not in sys.path:
    sys.path.append(TESTS)

from oracle_interpolation import ALPHA, G_INV, LAPSE_RATE, ONE_SIXTH, R_DRY  # noqa: E402,F401
from oracle_meteorology import ES_TABLE  # noqa: E402,F401
from oracle_meteorology import STANDARD as HEAT_COEFFS  # noqa: E402,F401
from oracle_wgs84 import ARC_SERIES, DEG, RADIUS_SERIES  # noqa: E402,F401

# Maximum daylight.
DAY_ANGLE = 0.01721420632103996  # 2 pi / 365
DAY_PHASE = 1.39
DECL_AMPLITUDE = 0.409
HOURS_PER_RADIAN = 7.639437268410976  # 24 / pi
