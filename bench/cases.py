"""The rows of the benchmark: each array function with its inputs at the timed size, the quick
size and the small size on which results are compared bit for bit, and its peers.

Inputs are drawn from realistic ranges that take every branch of a formula, mixed, as real
data mixes them. The same seed gives the same inputs in every process.

A case names its peers here and nowhere else: its NumPy functions, plain and careful, and the
names of its numexpr function and of its Numba loops, which `Case.peer` imports on first use:
numexpr and Numba exist only in the bench environment, and the test suite imports this module
without them.
"""

import importlib
import zlib
from dataclasses import dataclass
from typing import Callable

import numpy as np

import peers_numpy as pn

PEER_KINDS = ("numpy", "careful", "numexpr", "njit", "prange")


@dataclass(frozen=True)
class Case:
    name: str
    submodule: str
    sizes: dict  # mode ("full", "quick", "sample") -> size parameter of `make`
    make: Callable  # (size, rng) -> argument tuple of the module's function and of every peer
    label: Callable  # size -> text for the table
    out_len: Callable  # size -> number of result elements
    numpy: Callable  # the straightforward NumPy expression
    careful: Callable  # the same in place, with out= and where=
    numexpr: str | None  # its function in peers_numexpr; None: the formula does not fit
    numba: str  # its Loops (the @njit and the prange loop) in peers_numba
    floor: str | None = None  # "copy": memory-bound; "acos": one acos call per element
    one_thread: bool = False  # runs in the caller's thread: compared with one-thread peers

    def inputs(self, mode):
        rng = np.random.default_rng(zlib.crc32(self.name.encode()))
        return self.make(self.sizes[mode], rng)

    def peer(self, kind):
        """Its implementation of one of PEER_KINDS, or None where it has none."""
        if kind in ("numpy", "careful"):
            return getattr(self, kind)
        if kind == "numexpr":
            if self.numexpr is None:
                return None
            return getattr(importlib.import_module("peers_numexpr"), self.numexpr)
        loops = getattr(importlib.import_module("peers_numba"), self.numba)
        return {"njit": loops.serial, "prange": loops.parallel}[kind]


def _elements(full=10_000_000, quick=1_000_000, sample=1 << 16):
    return {"full": full, "quick": quick, "sample": sample}


def _power_label(n):
    exp = len(str(n)) - 1
    return f"10^{exp}" if n == 10 ** exp else f"{n}"


def _flat(make, floor=None):
    return dict(sizes=_elements(), make=make, label=_power_label, out_len=lambda n: n,
                floor=floor)


def _lat(n, rng):
    return (rng.uniform(-90.0, 90.0, n),)


def _lon_lat(n, rng):
    return rng.uniform(-180.0, 180.0, n), rng.uniform(-90.0, 90.0, n)


def _dewtemp(n, rng):
    return rng.uniform(230.0, 315.0, n), rng.uniform(1.0, 100.0, n)


def _heat_index(n, rng):
    # Fahrenheit and percent: below 40 F, the simple formula, the regression and both
    # corrections all occur, in random order.
    return rng.uniform(30.0, 120.0, n), rng.uniform(0.0, 100.0, n), False


def _relhum(n, rng):
    return rng.uniform(190.0, 330.0, n), rng.uniform(1e-5, 0.03, n), rng.uniform(3e4, 1.05e5, n)


def _relhum_ice(n, rng):
    return rng.uniform(200.0, 273.15, n), rng.uniform(1e-6, 4e-3, n), rng.uniform(2e4, 1.05e5, n)


def _relhum_water(n, rng):
    return rng.uniform(240.0, 315.0, n), rng.uniform(1e-4, 0.03, n), rng.uniform(5e4, 1.05e5, n)


def _fahrenheit(n, rng):
    return (rng.uniform(-20.0, 120.0, n),)  # freezing and warm mixed


def _kpa(n, rng):
    return (rng.uniform(50.0, 105.0, n),)


def _extrapolation(n, rng):
    ps = rng.uniform(6e4, 1.03e5, n)
    p_sfc = ps * rng.uniform(0.95, 0.995, n)
    # Surface geopotential up to about 4 km: low ground, the 2000-2500 m band and high ground.
    return rng.uniform(230.0, 310.0, n), 100000.0, p_sfc, ps, rng.uniform(0.0, 4e4, n)


def _daylight(size, rng):
    days, lats = size
    return np.arange(1.0, days + 1.0), np.linspace(-90.0, 90.0, lats)


def _hybrid(size, rng):
    levels, m = size
    eta = np.linspace(0.0, 1.0, levels)
    hyb = eta ** 2
    hya = 0.2 * eta * (1.0 - eta)
    return hya, hyb, rng.uniform(5e4, 1.05e5, m), 100000.0


def _delta(n, rng):
    return np.linspace(100.0, 100000.0, n), 95000.0  # top first, surface at 95%


def _columns(size, rng):
    ncols, nlev_in, nlev_out = size
    base = np.linspace(1000.0, 100000.0, nlev_in)
    # Each column scaled by its surface pressure; some targets fall below the surface: NaN.
    xp = base[None, :] * rng.uniform(0.6, 1.05, ncols)[:, None]
    data = 300.0 - 60.0 * (1.0 - xp / 100000.0) + rng.normal(0.0, 1.0, xp.shape)
    targets = np.linspace(5000.0, 95000.0, nlev_out)
    return xp.reshape(-1), data.reshape(-1), targets, nlev_in, ncols


CASES = [
    Case("rad_lat_wgs84_array", "gradient", **_flat(_lat),
         numpy=pn.rad_lat_plain, careful=pn.rad_lat_careful, numexpr="rad_lat", numba="rad_lat"),
    Case("arc_lat_wgs84_array", "gradient", **_flat(_lat),
         numpy=pn.arc_lat_plain, careful=pn.arc_lat_careful, numexpr="arc_lat", numba="arc_lat"),
    Case("arc_lon_wgs84_array", "gradient", **_flat(_lon_lat),
         numpy=pn.arc_lon_plain, careful=pn.arc_lon_careful, numexpr="arc_lon", numba="arc_lon"),
    Case("dewtemp_array", "meteorology", **_flat(_dewtemp),
         numpy=pn.dewtemp_plain, careful=pn.dewtemp_careful, numexpr="dewtemp", numba="dewtemp"),
    Case("heat_index_array", "meteorology", **_flat(_heat_index),
         numpy=pn.heat_index_plain, careful=pn.heat_index_careful, numexpr="heat_index",
         numba="heat_index"),
    Case("relhum_ice_array", "meteorology", **_flat(_relhum_ice),
         numpy=pn.relhum_ice_plain, careful=pn.relhum_ice_careful, numexpr="relhum_ice",
         numba="relhum_ice"),
    Case("relhum_water_array", "meteorology", **_flat(_relhum_water),
         numpy=pn.relhum_water_plain, careful=pn.relhum_water_careful, numexpr="relhum_water",
         numba="relhum_water"),
    Case("relhum_array", "meteorology", **_flat(_relhum),
         numpy=pn.relhum_plain, careful=pn.relhum_careful, numexpr=None, numba="relhum"),
    Case("max_daylight_grid", "meteorology",
         sizes={"full": (365, 27400), "quick": (365, 2740), "sample": (365, 180)},
         make=_daylight, label=lambda s: f"{s[0]} x {s[1]}", out_len=lambda s: s[0] * s[1],
         floor="acos", numpy=pn.max_daylight_plain, careful=pn.max_daylight_careful,
         numexpr="max_daylight", numba="max_daylight"),
    Case("saturation_vapor_pressure_array", "meteorology", **_flat(_fahrenheit),
         numpy=pn.saturation_vapor_pressure_plain, careful=pn.saturation_vapor_pressure_careful,
         numexpr="saturation_vapor_pressure", numba="saturation_vapor_pressure"),
    Case("saturation_vapor_pressure_slope_array", "meteorology", **_flat(_fahrenheit),
         numpy=pn.saturation_vapor_pressure_slope_plain,
         careful=pn.saturation_vapor_pressure_slope_careful,
         numexpr="saturation_vapor_pressure_slope", numba="saturation_vapor_pressure_slope"),
    Case("psychrometric_constant_array", "meteorology", **_flat(_kpa, floor="copy"),
         numpy=pn.psychrometric_constant_plain, careful=pn.psychrometric_constant_careful,
         numexpr="psychrometric_constant", numba="psychrometric_constant"),
    Case("temp_extrapolate_array", "interpolation", **_flat(_extrapolation),
         numpy=pn.temp_extrapolate_plain, careful=pn.temp_extrapolate_careful,
         numexpr="temp_extrapolate", numba="temp_extrapolate"),
    Case("geo_height_extrapolate_array", "interpolation", **_flat(_extrapolation),
         numpy=pn.geo_height_extrapolate_plain, careful=pn.geo_height_extrapolate_careful,
         numexpr="geo_height_extrapolate", numba="geo_height_extrapolate"),
    Case("pressure_at_hybrid_levels_array", "interpolation",
         sizes={"full": (137, 100_000), "quick": (137, 10_000), "sample": (137, 500)},
         make=_hybrid, label=lambda s: f"{s[0]} x 10^{len(str(s[1])) - 1}",
         out_len=lambda s: s[0] * s[1], floor="copy",
         numpy=pn.pressure_at_hybrid_levels_plain, careful=pn.pressure_at_hybrid_levels_careful,
         numexpr="pressure_at_hybrid_levels", numba="pressure_at_hybrid_levels"),
    Case("delta_pressure_1d", "interpolation",
         sizes=_elements(1_000_000, 100_000, 100_000), make=_delta,
         label=lambda n: f"{_power_label(n)} levels", out_len=lambda n: n, one_thread=True,
         numpy=pn.delta_pressure_plain, careful=pn.delta_pressure_careful, numexpr=None,
         numba="delta_pressure"),
    Case("interpolate_columns", "interpolation",
         sizes={"full": (100_000, 60, 30), "quick": (10_000, 60, 30), "sample": (2000, 60, 30)},
         make=_columns, label=lambda s: f"{_power_label(s[0])} x {s[1]} -> {s[2]}",
         out_len=lambda s: s[0] * s[2], numpy=pn.interpolate_columns_plain,
         careful=pn.interpolate_columns_careful, numexpr=None, numba="interpolate_columns"),
]
