"""Shared table of the module's functions and small helpers for the suite."""

import os
import subprocess
import sys
from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True)
class Sig:
    """One Python-callable function as callers see it.

    kinds holds one letter per parameter: f float, a float64 array,
    b flag, c count, o optional float (None means not given).
    """

    path: str  # "submodule.function"
    params: tuple
    kinds: str
    required: int | None = None  # leading required parameters; None: all
    doc: str | None = None  # text after the signature in the docstring

    @property
    def submodule(self):
        return self.path.split(".")[0]

    @property
    def name(self):
        return self.path.split(".")[1]

    @property
    def n_required(self):
        return len(self.params) if self.required is None else self.required

    @property
    def text_signature(self):
        shown = [p if i < self.n_required else f"{p}=None" for i, p in enumerate(self.params)]
        return "(" + ", ".join(shown) + ")"

    def __str__(self):
        return self.name


# Name of the expected type in the refusal of a non-float64-vector argument.
ARRAY_TYPE = "ndarray[float64, 1-D]"

EXTRAPOLATION = ("t_bot", "lev", "p_sfc", "ps", "phi_sfc")
HYBRID = ("hya", "hyb", "psfc", "p0")

# Rows stand in registration order, which is also each submodule's __all__.
FUNCTIONS = [
    Sig("gradient.rad_lat_wgs84_scalar", ("lat",), "f"),
    Sig("gradient.arc_lat_wgs84_scalar", ("lat",), "f"),
    Sig("gradient.arc_lon_wgs84_scalar", ("lon", "lat"), "ff"),
    Sig("gradient.rad_lat_wgs84_array", ("lat",), "a"),
    Sig("gradient.arc_lat_wgs84_array", ("lat",), "a"),
    Sig("gradient.arc_lon_wgs84_array", ("lon", "lat"), "aa"),
    Sig("meteorology.dewtemp_scalar", ("tk", "rh"), "ff"),
    Sig("meteorology.heat_index_scalar", ("temperature", "relative_humidity", "alternate_coeffs"), "ffb"),
    Sig("meteorology.relhum_ice_scalar", ("t", "w", "p"), "fff"),
    Sig("meteorology.relhum_water_scalar", ("t", "w", "p"), "fff"),
    Sig("meteorology.relhum_scalar", ("temperature", "mixing_ratio", "pressure"), "fff"),
    Sig("meteorology.max_daylight_scalar", ("jday", "lat"), "ff"),
    Sig("meteorology.saturation_vapor_pressure_scalar", ("temperature_f",), "f"),
    Sig("meteorology.saturation_vapor_pressure_slope_scalar", ("temperature_f",), "f"),
    Sig("meteorology.psychrometric_constant_scalar", ("pressure_kpa",), "f"),
    Sig("meteorology.dewtemp_array", ("tk", "rh"), "aa"),
    Sig("meteorology.heat_index_array", ("temperature", "relative_humidity", "alternate_coeffs"), "aab"),
    Sig("meteorology.relhum_ice_array", ("t", "w", "p"), "aaa"),
    Sig("meteorology.relhum_water_array", ("t", "w", "p"), "aaa"),
    Sig("meteorology.relhum_array", ("temperature", "mixing_ratio", "pressure"), "aaa"),
    Sig("meteorology.max_daylight_grid", ("jday", "lat"), "aa"),
    Sig("meteorology.saturation_vapor_pressure_array", ("temperature",), "a"),
    Sig("meteorology.saturation_vapor_pressure_slope_array", ("temperature",), "a"),
    Sig("meteorology.psychrometric_constant_array", ("pressure",), "a"),
    Sig("interpolation.temp_extrapolate_scalar", EXTRAPOLATION, "fffff"),
    Sig("interpolation.geo_height_extrapolate_scalar", EXTRAPOLATION, "fffff"),
    Sig("interpolation.pressure_at_hybrid_level_scalar", HYBRID, "ffff"),
    Sig(
        "interpolation.temp_extrapolate_array",
        EXTRAPOLATION,
        "afaaa",
        doc="Extrapolate temperature for arrays: one level against arrays of t_bot, p_sfc, ps, phi_sfc.",
    ),
    Sig(
        "interpolation.geo_height_extrapolate_array",
        EXTRAPOLATION,
        "afaaa",
        doc="Extrapolate geopotential height for arrays.",
    ),
    Sig(
        "interpolation.pressure_at_hybrid_levels_array",
        HYBRID,
        "aaaf",
        doc="Compute pressure at hybrid levels for all levels and surface pressures.\n"
        "hya, hyb: 1D arrays of hybrid coefficients.\n"
        "psfc: 1D array of surface pressures.\n"
        "Returns flattened array of shape (len(hya) * len(psfc)).",
    ),
    Sig(
        "interpolation.delta_pressure_1d",
        ("pressure_lev", "surface_pressure", "pressure_top"),
        "afo",
        required=2,
        doc="Delta pressure for 1D pressure levels.",
    ),
    Sig(
        "interpolation.interpolate_columns",
        ("xp_flat", "data_flat", "new_levels", "nlev_in", "ncols"),
        "aaacc",
        doc="Batch vertical interpolation across many columns (columns run in parallel).\n"
        "xp_flat and data_flat are column-major: (nlev_in * ncols).\n"
        "Returns flattened (nlev_out * ncols) column-major.",
    ),
]  # fmt: skip


def resolve(module, sig):
    return getattr(getattr(module, sig.submodule), sig.name)


def same_bits(a, b):
    """Exact equality of doubles or float64 arrays, bit for bit: NaN sign and payload included."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and bool(np.array_equal(a.view(np.uint64), b.view(np.uint64)))


# What a worker-count script starts with: the module, exact comparison of two doubles and the
# digest that the script's body fills and prints.
WORKER_PRELUDE = """
import hashlib, math, struct
import numpy as np
import tarvix_native._tarvix_native as m

def same(a, b):
    return struct.pack('<d', a) == struct.pack('<d', b)

digest = hashlib.sha256()
"""


def assert_same_results_for_worker_counts(body, counts):
    """Runs WORKER_PRELUDE + body in a fresh interpreter at each worker count: the digests it
    prints must all agree."""
    digests = {k: run_python(WORKER_PRELUDE + body, TARVIX_NUM_THREADS=str(k)).strip()
               for k in counts}
    assert len(set(digests.values())) == 1, digests


def run_python(code, **env):
    """Run code in a fresh interpreter of this environment; returns stdout."""
    proc = subprocess.run(
        [sys.executable, "-c", code],
        env={**os.environ, **env},
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert proc.returncode == 0, proc.stderr
    return proc.stdout
