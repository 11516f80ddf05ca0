"""valgrind's memcheck over a quick subset of every submodule: no invalid read or write, no use
of uninitialised memory, in the module or in what it hands to NumPy."""

import os
import shutil
import subprocess
import sys

import pytest

SCRIPT = r"""
import numpy as np
from tarvix_native import gradient, interpolation, meteorology

x = np.linspace(-1.0, 1.0, 5001)
gradient.arc_lon_wgs84_array(x * 180.0, x * 90.0).sum()
meteorology.relhum_array(280.0 + 20.0 * x, 0.01 + 0.0 * x, 9e4 + 0.0 * x).sum()
meteorology.heat_index_array(90.0 + 20.0 * x, 50.0 + 50.0 * x, False).sum()
meteorology.max_daylight_grid(np.arange(1.0, 40.0), x[::50].copy() * 90.0).sum()
meteorology.psychrometric_constant_array(x[1:]).sum()
interpolation.delta_pressure_1d(np.linspace(100.0, 1000.0, 50), 950.0).sum()
interpolation.pressure_at_hybrid_levels_array(x[:20] + 1.0, x[:20], x[:300] + 1e5, 1e5).sum()
xp = np.tile(np.linspace(1000.0, 100.0, 20), 100)
interpolation.interpolate_columns(xp, np.sin(xp), np.array([900.0, 500.0, 150.0]), 20, 100).sum()
for bad in (lambda: meteorology.dewtemp_array(x, x[:3]),
            lambda: interpolation.interpolate_columns(xp, xp, x[:2], 20, 1000),
            lambda: gradient.rad_lat_wgs84_array(x[::2])):
    try:
        bad()
    except BaseException:
        pass
print("done")
"""


@pytest.mark.skipif(shutil.which("valgrind") is None, reason="valgrind is not installed")
@pytest.mark.skipif(os.environ.get("TARVIX_NATIVE_TESTS") != "1",
                    reason="runs in the first stage of the test command only")
def test_memcheck_finds_no_error():
    proc = subprocess.run(
        ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=no", "-q",
         sys.executable, "-c", SCRIPT],
        env={**os.environ, "PYTHONMALLOC": "malloc", "TARVIX_NUM_THREADS": "3"},
        capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0 and proc.stdout.strip() == "done", proc.stderr[-4000:]
