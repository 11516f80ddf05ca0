"""The benchmark's peers compute the module's formulas: on each row's sample inputs they agree
with the module, bit for bit where NumPy does nothing but the basic operations and sqrt (the
C library's rounding is then not involved), and to a few ulp elsewhere."""

import importlib.util

import numpy as np
import pytest

import tarvix_native._tarvix_native as native
from cases import CASES

# NumPy evaluates these with correctly rounded operations only: its results must be ours.
EXACT_IN_NUMPY = {
    "rad_lat_wgs84_array", "arc_lat_wgs84_array", "heat_index_array", "relhum_array",
    "psychrometric_constant_array", "pressure_at_hybrid_levels_array", "delta_pressure_1d",
    "interpolate_columns",
}

# numexpr is a bench dependency: its peers are checked where it is installed.
COLUMNS = ["numpy", "careful"] + (["numexpr"] if importlib.util.find_spec("numexpr") else [])

PARAMS = [pytest.param(case, column, case.peer(column), id=f"{case.name}-{column}")
          for column in COLUMNS for case in CASES if case.peer(column) is not None]


@pytest.mark.parametrize("case, column, peer", PARAMS)
def test_peer_computes_the_formula(case, column, peer):
    ours = getattr(getattr(native, case.submodule), case.name)
    args = case.inputs("sample")
    expected, got = ours(*args), peer(*args)
    assert got.shape == expected.shape
    if column != "numexpr" and case.name in EXACT_IN_NUMPY:
        same = (got.view(np.int64) == expected.view(np.int64)) | (np.isnan(got) &
                                                                  np.isnan(expected))
        assert same.all(), f"{np.count_nonzero(~same)} elements differ"
    else:
        scale = np.nanmax(np.abs(expected))
        np.testing.assert_allclose(got, expected, rtol=1e-11, atol=1e-13 * scale,
                                   equal_nan=True)
