"""Every array function against its scalar twin, element by element and bit for bit (NaN sign and
payload included), at several worker counts, at every length from 0 to 67 and at long lengths,
with its arrays at every alignment. The two functions without a twin give the same bytes at every
worker count. Inputs are 30 % special values: NaNs of both signs and with payloads, infinities,
signed zeros and subnormals.

The array calls run in a fresh interpreter per worker count (`sweep`); the scalar twins, which
run in the calling thread whatever the worker count, are evaluated once, in the test process."""

import hashlib
import json
import math
import os
import struct
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from conftest import run_python
from quiet_nan import OTHER_NANS, QUIET_NAN_BITS

g, mt, I = m.gradient, m.meteorology, m.interpolation

SPECIALS = [math.nan, *OTHER_NANS, math.inf, -math.inf, 0.0, -0.0, 5e-324, -5e-324,
            struct.unpack("<d", struct.pack("<Q", 0x000FFFFFFFFFFFFF))[0]]  # fmt: skip
# Bytes past a 64-byte boundary: every vector alignment, and unaligned arrays.
OFFSETS = (0, 8, 16, 24, 32, 40, 48, 56, 1, 3, 7)
SHORT = range(68)
LONG = 100_003  # long enough to be split among the workers
GRID_ROWS, GRID_LONG = (3, 41), 3001


@dataclass(frozen=True)
class Twin:
    """An element-wise array form (arrays of one length) and its scalar twin."""

    name: str
    ranges: tuple  # (low, high) of each array's ordinary values
    array: object
    scalar: object


@dataclass(frozen=True)
class GridTwin:
    """A grid form: every element of the row arrays (read pairwise) with every column value,
    row-major, and its scalar twin of (row values..., column value)."""

    name: str
    row_ranges: tuple
    col_range: tuple
    array: object
    scalar: object


EXTRAPOLATION = ((200.0, 320.0), (5e4, 1.05e5), (5e4, 1.05e5), (-1e3, 4e4))


def extrapolation(array, scalar, lev):
    return (lambda t, p, ps, phi: array(t, lev, p, ps, phi),
            lambda t, p, ps, phi: scalar(t, lev, p, ps, phi))  # fmt: skip


def heat(alternate):
    return (lambda t, rh: mt.heat_index_array(t, rh, alternate),
            lambda t, rh: mt.heat_index_scalar(t, rh, alternate))  # fmt: skip


HUMIDITY = ((150.0, 400.0), (0.0, 0.05), (1e3, 1.1e5))
TWINS = [
    Twin("rad_lat_wgs84", ((-100.0, 100.0),), g.rad_lat_wgs84_array, g.rad_lat_wgs84_scalar),
    Twin("arc_lat_wgs84", ((-100.0, 100.0),), g.arc_lat_wgs84_array, g.arc_lat_wgs84_scalar),
    Twin("arc_lon_wgs84", ((-400.0, 400.0), (-100.0, 100.0)), g.arc_lon_wgs84_array,
         g.arc_lon_wgs84_scalar),
    Twin("dewtemp", ((180.0, 340.0), (0.0, 120.0)), mt.dewtemp_array, mt.dewtemp_scalar),
    Twin("heat_index", ((30.0, 130.0), (0.0, 100.0)), *heat(False)),
    Twin("heat_index_alternate", ((30.0, 130.0), (0.0, 100.0)), *heat(True)),
    Twin("relhum_ice", HUMIDITY, mt.relhum_ice_array, mt.relhum_ice_scalar),
    Twin("relhum_water", HUMIDITY, mt.relhum_water_array, mt.relhum_water_scalar),
    Twin("relhum", HUMIDITY, mt.relhum_array, mt.relhum_scalar),
    Twin("saturation_vapor_pressure", ((-60.0, 240.0),), mt.saturation_vapor_pressure_array,
         mt.saturation_vapor_pressure_scalar),
    Twin("saturation_vapor_pressure_slope", ((-60.0, 240.0),),
         mt.saturation_vapor_pressure_slope_array, mt.saturation_vapor_pressure_slope_scalar),
    Twin("psychrometric_constant", ((0.0, 110.0),), mt.psychrometric_constant_array,
         mt.psychrometric_constant_scalar),
    Twin("temp_extrapolate", EXTRAPOLATION,
         *extrapolation(I.temp_extrapolate_array, I.temp_extrapolate_scalar, 101325.0)),
    Twin("temp_extrapolate_nan_lev", EXTRAPOLATION,
         *extrapolation(I.temp_extrapolate_array, I.temp_extrapolate_scalar, OTHER_NANS[2])),
    Twin("geo_height_extrapolate", EXTRAPOLATION,
         *extrapolation(I.geo_height_extrapolate_array, I.geo_height_extrapolate_scalar, 101325.0)),
    Twin("geo_height_extrapolate_nan_lev", EXTRAPOLATION,
         *extrapolation(I.geo_height_extrapolate_array, I.geo_height_extrapolate_scalar,
                        OTHER_NANS[0])),
]  # fmt: skip
GRIDS = [
    GridTwin("max_daylight_grid", ((-10.0, 400.0),), (-95.0, 95.0), mt.max_daylight_grid,
             mt.max_daylight_scalar),
    GridTwin("pressure_at_hybrid_levels", ((0.0, 0.2), (0.0, 1.0)), (4e4, 1.1e5),
             lambda hya, hyb, psfc: I.pressure_at_hybrid_levels_array(hya, hyb, psfc, 1e5),
             lambda hya, hyb, psfc: I.pressure_at_hybrid_level_scalar(hya, hyb, psfc, 1e5)),
]  # fmt: skip


def delta_pressure(levels):
    return [I.delta_pressure_1d(levels, 950.0), I.delta_pressure_1d(levels[::-1].copy(), 950.0, 5.0)]


def interpolate_columns(xp):
    # Four levels per column, the targets shared; the data are the levels' squares.
    n = len(xp) // 4 * 4
    targets = np.array([50.0, 300.0, 990.0, math.nan, OTHER_NANS[1], 1200.0])
    return [I.interpolate_columns(xp[:n], xp[:n] * xp[:n], targets, 4, n // 4)]


# Functions without a scalar twin: name -> (range of the values, calls on one array).
UNTWINNED = {"delta_pressure_1d": ((0.0, 1100.0), delta_pressure),
             "interpolate_columns": ((0.0, 1100.0), interpolate_columns)}  # fmt: skip


def values(rng, n, low, high):
    x = rng.uniform(low, high, n)
    special = rng.random(n) < 0.3
    x[special] = np.array(SPECIALS)[rng.integers(0, len(SPECIALS), special.sum())]
    return x


def placed(x, offset):
    """A copy of x whose first element lies `offset` bytes past a 64-byte boundary."""
    raw = np.empty(x.nbytes + 128, dtype=np.uint8)
    start = (-raw.ctypes.data) % 64 + offset
    out = raw[start : start + x.nbytes].view(np.float64)
    out[:] = x
    return out


def layouts(arrays, short):
    """The arrays at each offset (the first two only, for long arrays); partners take the
    following offsets, so that they are misaligned against each other too."""
    for j in range(len(OFFSETS) if short else 2):
        yield [placed(a, OFFSETS[(j + i) % len(OFFSETS)]) for i, a in enumerate(arrays)]


def inputs(seed=2027):
    """The arrays of every function, at their longest."""
    rng = np.random.default_rng(seed)
    data = {}
    for t in TWINS:
        data[t.name] = [values(rng, LONG, lo, hi) for lo, hi in t.ranges]
    for t in GRIDS:
        rows = [values(rng, GRID_ROWS[1], lo, hi) for lo, hi in t.row_ranges]
        data[t.name] = rows + [values(rng, GRID_LONG, *t.col_range)]
    for name, (span, _) in UNTWINNED.items():
        data[name] = [values(rng, LONG, *span)]
    return data


def sweep(path):
    """The array calls of every function over its lengths and layouts, compared with the scalar
    twins' bits stored beside the inputs. Returns, per function, the first mismatches, the
    non-canonical NaNs of the untwinned functions and a digest of all results."""
    stored = np.load(path)
    report = {}

    def bad_positions(got, want):
        return np.flatnonzero(got.view(np.uint64) != want).tolist()[:5]

    for t in TWINS:
        arrays = [stored[f"{t.name}/{i}"] for i in range(len(t.ranges))]
        want = stored[f"{t.name}/want"]
        digest, bad = hashlib.sha256(), []
        for n in (*SHORT, LONG):
            for layout in layouts([a[:n] for a in arrays], n in SHORT):
                got = t.array(*layout)
                digest.update(got.tobytes())
                if got.shape != (n,) or (mis := bad_positions(got, want[:n])):
                    bad.append((n, layout[0].ctypes.data % 64, got.shape, mis))
        report[t.name] = {"bad": bad[:5], "digest": digest.hexdigest()}
    for t in GRIDS:
        arrays = [stored[f"{t.name}/{i}"] for i in range(len(t.row_ranges) + 1)]
        want = stored[f"{t.name}/want"]  # GRID_ROWS[1] rows of GRID_LONG columns
        digest, bad = hashlib.sha256(), []
        shapes = [(GRID_ROWS[0], n) for n in SHORT] + [(GRID_ROWS[1], GRID_LONG)]
        for rows, cols in shapes:
            parts = [a[:rows] for a in arrays[:-1]] + [arrays[-1][:cols]]
            for layout in layouts(parts, cols in SHORT):
                got = t.array(*layout)
                digest.update(got.tobytes())
                expected = want[:rows, :cols].ravel()
                if got.shape != expected.shape or (mis := bad_positions(got, expected)):
                    bad.append((rows, cols, got.shape, mis))
        report[t.name] = {"bad": bad[:5], "digest": digest.hexdigest()}
    for name, (_, calls) in UNTWINNED.items():
        x = stored[f"{name}/0"]
        digest, other_nans = hashlib.sha256(), 0
        for n in (*SHORT, LONG):
            for (layout,) in layouts([x[:n]], n in SHORT):
                for got in calls(layout):
                    digest.update(got.tobytes())
                    other_nans += int((np.isnan(got) & (got.view(np.uint64) != QUIET_NAN_BITS)).sum())
        report[name] = {"bad": [], "other_nans": other_nans, "digest": digest.hexdigest()}
    return report


def scalar_bits(scalar, rows):
    return np.array([scalar(*r) for r in rows], dtype=np.float64).view(np.uint64)


@pytest.fixture(scope="module")
def sweeps(tmp_path_factory):
    """The sweep's report at each worker count."""
    data = inputs()
    stored = {}
    for name, arrays in data.items():
        stored.update({f"{name}/{i}": a for i, a in enumerate(arrays)})
    for t in TWINS:
        stored[f"{t.name}/want"] = scalar_bits(t.scalar, zip(*data[t.name]))
    for t in GRIDS:
        *rows, cols = data[t.name]
        want = scalar_bits(t.scalar, ((*r, c) for r in zip(*rows) for c in cols))
        stored[f"{t.name}/want"] = want.reshape(len(rows[0]), len(cols))
    path = tmp_path_factory.mktemp("twins") / "inputs.npz"
    np.savez(path, **stored)
    code = (f"import json, sys\nsys.path.insert(0, {str(Path(__file__).parent)!r})\n"
            f"import test_twins\nprint(json.dumps(test_twins.sweep({str(path)!r})))")  # fmt: skip
    counts = sorted({1, 2, 3, 7, os.cpu_count() or 1})
    return {k: json.loads(run_python(code, TARVIX_NUM_THREADS=str(k))) for k in counts}


@pytest.mark.parametrize("name", [t.name for t in TWINS + GRIDS])
def test_array_form_equals_its_scalar_twin_at_every_worker_count(sweeps, name):
    for workers, report in sweeps.items():
        assert report[name]["bad"] == [], (workers, report[name]["bad"])


@pytest.mark.parametrize("name", UNTWINNED)
def test_untwinned_results_do_not_depend_on_worker_count(sweeps, name):
    digests = {workers: report[name]["digest"] for workers, report in sweeps.items()}
    assert len(set(digests.values())) == 1, digests
    assert all(report[name]["other_nans"] == 0 for report in sweeps.values())
