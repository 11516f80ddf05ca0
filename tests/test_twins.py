"""Every array function against its scalar twin, element by element and bit for bit (NaN sign and
payload included), at several worker counts, at every length from 0 to 67 and at long lengths,
with its arrays at every alignment. The functions without a twin give the same bytes at every
worker count. Inputs are 30 % special values: NaNs of both signs and with payloads, infinities,
signed zeros and subnormals.

The array calls run in a fresh interpreter per worker count (`sweep`); the scalar twins, which
run in the calling thread whatever the worker count, are evaluated once, in the test process."""

import hashlib
import json
import math
import os
import struct
from pathlib import Path

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from conftest import ARRAY_FUNCTIONS, RANGES, SIGS, UNTWINNED_CALLS, VARIANTS, resolve, run_python
from quiet_nan import OTHER_NANS, QUIET_NAN_BITS

SPECIALS = [math.nan, *OTHER_NANS, math.inf, -math.inf, 0.0, -0.0, 5e-324, -5e-324,
            struct.unpack("<d", struct.pack("<Q", 0x000FFFFFFFFFFFFF))[0]]  # fmt: skip
# Bytes past a 64-byte boundary: every vector alignment, and unaligned arrays.
OFFSETS = (0, 8, 16, 24, 32, 40, 48, 56, 1, 3, 7)
SHORT = range(68)
LONG = 100_003  # long enough to be split among the workers
GRID_ROWS, GRID_LONG = (3, 41), 3001

# Element-wise forms (arrays of one length) and grid forms (every row of the row arrays, read
# pairwise, with every column value), each against its scalar twin.
TWINS = [v for v in VARIANTS if v.column is None]
GRIDS = [v for v in VARIANTS if v.column is not None]
UNTWINNED = [sig.name for sig in ARRAY_FUNCTIONS if sig.twin is None]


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


def grid_parts(t, arrays, rows, cols):
    """The row arrays cut to `rows` elements and the column to `cols`, in parameter order."""
    return [a[:cols] if i == t.column else a[:rows] for i, a in enumerate(arrays)]


def inputs(seed=2027):
    """The arrays of every function, at their longest."""
    rng = np.random.default_rng(seed)
    data = {}
    for t in TWINS:
        data[t.id] = [values(rng, LONG, lo, hi) for lo, hi in t.ranges]
    for t in GRIDS:
        data[t.id] = [values(rng, GRID_LONG if i == t.column else GRID_ROWS[1], lo, hi)
                      for i, (lo, hi) in enumerate(t.ranges)]  # fmt: skip
    for name in UNTWINNED:
        (span,) = RANGES[name].values()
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
        arrays = [stored[f"{t.id}/{i}"] for i in range(len(t.ranges))]
        want = stored[f"{t.id}/want"]
        digest, bad = hashlib.sha256(), []
        for n in (*SHORT, LONG):
            for layout in layouts([a[:n] for a in arrays], n in SHORT):
                got = t.array(*layout)
                digest.update(got.tobytes())
                if got.shape != (n,) or (mis := bad_positions(got, want[:n])):
                    bad.append((n, layout[0].ctypes.data % 64, got.shape, mis))
        report[t.id] = {"bad": bad[:5], "digest": digest.hexdigest()}
    for t in GRIDS:
        arrays = [stored[f"{t.id}/{i}"] for i in range(len(t.ranges))]
        want = stored[f"{t.id}/want"]  # GRID_ROWS[1] rows of GRID_LONG columns
        digest, bad = hashlib.sha256(), []
        shapes = [(GRID_ROWS[0], n) for n in SHORT] + [(GRID_ROWS[1], GRID_LONG)]
        for rows, cols in shapes:
            for layout in layouts(grid_parts(t, arrays, rows, cols), cols in SHORT):
                got = t.array(*layout)
                digest.update(got.tobytes())
                expected = want[:rows, :cols].ravel()
                if got.shape != expected.shape or (mis := bad_positions(got, expected)):
                    bad.append((rows, cols, got.shape, mis))
        report[t.id] = {"bad": bad[:5], "digest": digest.hexdigest()}
    for name in UNTWINNED:
        fn, x = resolve(m, SIGS[name]), stored[f"{name}/0"]
        digest, other_nans = hashlib.sha256(), 0
        for n in (*SHORT, LONG):
            for (layout,) in layouts([x[:n]], n in SHORT):
                for args in UNTWINNED_CALLS[name](layout):
                    got = fn(*args)
                    digest.update(got.tobytes())
                    other_nans += int((np.isnan(got) & (got.view(np.uint64) != QUIET_NAN_BITS)).sum())
        report[name] = {"bad": [], "other_nans": other_nans, "digest": digest.hexdigest()}
    return report


@pytest.fixture(scope="module")
def sweeps(tmp_path_factory):
    """The sweep's report at each worker count."""
    data = inputs()
    stored = {}
    for name, arrays in data.items():
        stored.update({f"{name}/{i}": a for i, a in enumerate(arrays)})
    for t in TWINS:
        stored[f"{t.id}/want"] = t.twin_results(data[t.id]).view(np.uint64)
    for t in GRIDS:
        want = t.twin_results(data[t.id]).view(np.uint64)
        stored[f"{t.id}/want"] = want.reshape(GRID_ROWS[1], GRID_LONG)
    path = tmp_path_factory.mktemp("twins") / "inputs.npz"
    np.savez(path, **stored)
    code = (f"import json, sys\nsys.path.insert(0, {str(Path(__file__).parent)!r})\n"
            f"import test_twins\nprint(json.dumps(test_twins.sweep({str(path)!r})))")  # fmt: skip
    counts = sorted({1, 2, 3, 7, os.cpu_count() or 1})
    return {k: json.loads(run_python(code, TARVIX_NUM_THREADS=str(k))) for k in counts}


@pytest.mark.parametrize("name", [t.id for t in TWINS + GRIDS])
def test_array_form_equals_its_scalar_twin_at_every_worker_count(sweeps, name):
    for workers, report in sweeps.items():
        assert report[name]["bad"] == [], (workers, report[name]["bad"])


@pytest.mark.parametrize("name", UNTWINNED)
def test_untwinned_results_do_not_depend_on_worker_count(sweeps, name):
    digests = {workers: report[name]["digest"] for workers, report in sweeps.items()}
    assert len(set(digests.values())) == 1, digests
    assert all(report[name]["other_nans"] == 0 for report in sweeps.values())
