"""The interpolation submodule: exact values against the oracle, both forms, faults, error order."""

import hashlib
import math
import os
import random
import re
import subprocess
import sys

import numpy as np
import pytest

import oracle_interpolation as ref
import tarvix_native._tarvix_native as m
from conftest import (ARRAY_FUNCTIONS, ORACLES, SIGS, assert_same_results_for_worker_counts,
                      columns, mismatches, resolve, run_python, same_bits)  # fmt: skip
from quiet_nan import OTHER_NANS

I = m.interpolation
NAN, INF = math.nan, math.inf
NEG_NAN, PAYLOAD_NAN, NEG_PAYLOAD_NAN = OTHER_NANS


def forms(quantity):
    """(scalar form, array form, oracle) of a quantity; the array form takes every argument."""
    (sig,) = [s for s in ARRAY_FUNCTIONS if s.quantity == quantity]
    return resolve(m, SIGS[sig.twin]), resolve(m, sig), ORACLES[quantity]


FORMS = {"temp": forms("temp_extrapolate"), "height": forms("geo_height_extrapolate")}


# --- below-ground extrapolation -----------------------------------------------------

# (t_bot, lev, p_sfc, ps, phi_sfc), about the temperature (K), about the height (m).
BRANCHES = [
    pytest.param((280.0, 100000.0, 95000.0, 98000.0, 0.0), 283, -167, id="low-ground"),
    pytest.param((300.0, 85000.0, 75000.0, 78000.0, 22000.0), 304, 1500, id="blend-warm-both"),
    pytest.param((285.0, 85000.0, 70000.0, 72000.0, 30000.0), 292, 1660, id="high-cap-warm-sea"),
    pytest.param((300.0, 85000.0, 70000.0, 72000.0, 30000.0), 302, 1620, id="high-cap-below-surf"),
    pytest.param((250.0, 85000.0, 70000.0, 72000.0, 30000.0), 259, 1810, id="high-sea-cold"),
    pytest.param((288.0, 100000.0, 95000.0, 98000.0, 5000.0), 291, 338, id="low-warm-sea"),
    pytest.param((240.0, 100000.0, 95000.0, 98000.0, 0.0), 242, -147, id="low-cold"),
]


@pytest.mark.parametrize("args, temp, height", BRANCHES)
def test_extrapolation_branches_exact(args, temp, height):
    for name, about in (("temp", temp), ("height", height)):
        scalar, array, oracle = FORMS[name]
        want = oracle(*args)
        assert abs(want - about) < max(1.0, abs(about) * 0.005), name
        assert same_bits(scalar(*args), want), name
        t_bot, lev, p_sfc, ps, phi = args
        one = array(np.array([t_bot]), lev, np.array([p_sfc]), np.array([ps]), np.array([phi]))
        assert same_bits(one, np.array([want])), name


T_SURF = ((98000.0 / 95000.0 - 1.0) * ref.ALPHA + 1.0) * 280.0


@pytest.mark.parametrize(
    "name, args, want",
    [
        pytest.param("temp", (280.0, 98000.0, 95000.0, 98000.0, 0.0), T_SURF, id="temp-lev-is-ps"),
        pytest.param("height", (280.0, 98000.0, 95000.0, 98000.0, 0.0), 0.0, id="height-lev-is-ps"),
        pytest.param("temp", (280.0, 90000.0, 95000.0, 98000.0, NAN), T_SURF, id="temp-nan-phi"),
        pytest.param("height", (280.0, 90000.0, 95000.0, 98000.0, NAN), NAN, id="height-nan-phi"),
        pytest.param("temp", (NAN, 90000.0, 95000.0, 98000.0, 0.0), NAN, id="temp-nan-t"),
        pytest.param("height", (280.0, 90000.0, NAN, 98000.0, 0.0), NAN, id="height-nan-p_sfc"),
    ],
)
def test_extrapolation_facts(name, args, want):
    # Independent of the oracle: lev == ps leaves the surface values; NaN propagation.
    assert same_bits(FORMS[name][0](*args), want)


SPECIAL = [0.0, -0.0, 1.0, -1.0, NAN, *OTHER_NANS, INF, -INF, 5e-324, 1e308]


def random_extrapolation_inputs(seed, n):
    rng = random.Random(seed)
    rows = []
    for _ in range(n):
        ps = rng.uniform(50000.0, 105000.0)
        row = [
            rng.uniform(200.0, 320.0),
            rng.uniform(0.8, 1.2) * ps,
            ps * rng.uniform(0.9, 1.0),
            ps,
            # Low ground, the 2000-2500 m band (both ends), high ground.
            rng.choice(
                [
                    rng.uniform(-1000.0, 19000.0),
                    rng.uniform(19600.0, 24600.0),
                    rng.uniform(24600.0, 60000.0),
                    2000.0 / ref.G_INV,
                    24515.4,  # z_surf exactly 2500.0
                ]
            ),
        ]
        if rng.random() < 0.1:
            row[rng.randrange(5)] = rng.choice(SPECIAL)
        rows.append(tuple(row))
    return rows


EXTRAPOLATION_ROWS = random_extrapolation_inputs(31, 4000)


@pytest.mark.parametrize("name", ["temp", "height"])
def test_extrapolation_random_exact(name):
    scalar, array, oracle = FORMS[name]
    want = [oracle(*r) for r in EXTRAPOLATION_ROWS]
    assert mismatches([scalar(*r) for r in EXTRAPOLATION_ROWS], want, EXTRAPOLATION_ROWS) == []
    # The array form shares one lev across its elements.
    lev = 93000.0
    rows = [(t, lev, p, s, z) for t, _, p, s, z in EXTRAPOLATION_ROWS]
    t_bot, _, p_sfc, ps, phi = columns(rows)
    got = array(t_bot, lev, p_sfc, ps, phi)
    assert mismatches(got, [oracle(*r) for r in rows], rows) == []


@pytest.mark.parametrize("name", ["temp", "height"])
def test_extrapolation_array_lengths(name):
    array = FORMS[name][1]
    e, one, three, two = np.zeros(0), np.ones(1), np.ones(3), np.ones(2)
    assert array(e, 1.0, e, e, e).tolist() == []
    message = r"^All arrays must have the same length \(got {}\)$"
    with pytest.raises(ValueError, match=message.format("3, 3, 3, 2")):
        array(three, 1.0, three, three, two)
    with pytest.raises(ValueError, match=message.format("0, 1, 1, 1")):
        array(e, 1.0, one, one, one)


# --- hybrid levels ------------------------------------------------------------------


def test_hybrid_examples():
    assert I.pressure_at_hybrid_level_scalar(0.3, 0.7, 101325, 100000) == 100927.5
    got = I.pressure_at_hybrid_levels_array(
        np.array([0.1, 0.05, 0.0]), np.array([0.0, 0.5, 1.0]), np.array([1e5, 9e4]), 1e5
    )
    assert got.tolist() == [10000.0, 10000.0, 55000.0, 50000.0, 100000.0, 90000.0]


def test_hybrid_array_matches_scalar_exact():
    rng = np.random.default_rng(3)
    hya = np.concatenate([rng.uniform(0.0, 0.2, 40), [NAN, INF, -0.0, NEG_NAN]])
    hyb = np.concatenate([rng.uniform(0.0, 1.0, 40), [0.5, 0.0, -0.0], rng.uniform(size=4)])
    psfc = np.concatenate([rng.uniform(4e4, 1.1e5, 50), [NAN, -INF, 0.0, NEG_PAYLOAD_NAN]])
    p0 = 100000.0
    got = I.pressure_at_hybrid_levels_array(hya, hyb, psfc, p0)
    assert got.shape == (len(hya) * len(psfc),)
    want = [I.pressure_at_hybrid_level_scalar(a, b, s, p0) for a, b in zip(hya, hyb) for s in psfc]
    assert mismatches(got, want) == []
    assert mismatches(want, ref.hybrid_levels(hya, hyb, psfc, p0)) == []


@pytest.mark.parametrize(
    "n_hya, n_hyb, n_psfc, size",
    [
        pytest.param(0, 3, 4, 0, id="empty-hya"),
        pytest.param(3, 2, 0, 0, id="empty-psfc-short-hyb"),
        pytest.param(2, 5, 3, 6, id="long-hyb"),
    ],
)
def test_hybrid_sizes(n_hya, n_hyb, n_psfc, size):
    hya, hyb, psfc = np.full(n_hya, 0.1), np.full(n_hyb, 0.5), np.full(n_psfc, 1e5)
    assert I.pressure_at_hybrid_levels_array(hya, hyb, psfc, 1e5).tolist() == [60000.0] * size


# --- layer pressure thickness -------------------------------------------------------

DELTA_CASES = [
    pytest.param([], 1000.0, None, [], id="empty"),
    pytest.param([500.0], 1000.0, None, [500.0], id="one-level"),
    pytest.param([500.0], 1000.0, 100.0, [900.0], id="one-level-top"),
    pytest.param([NAN], 1000.0, None, [-INF], id="one-nan-level"),
    pytest.param([100, 200, 300, 400, 500], 450.0, None, [50, 100, 100, 100, 0], id="top-first"),
    pytest.param([100, 200, 300, 400, 500], 450.0, 0.0, [150, 100, 100, 100, 0], id="top-zero"),
    pytest.param([500, 400, 300, 200, 100], 450.0, None, [0, 100, 100, 100, 50], id="surface-first"),
    pytest.param([1000, 850, 700, 500, 300, 100], 920.0, None, [0, 145, 175, 200, 200, 100], id="surface-between"),
    pytest.param([100, 200, 300], 50.0, None, [-50, 0, 0], id="all-below-ground"),
    pytest.param([100, 200, 300], 150.0, None, [50, 0, 0], id="first-above-ground"),
    pytest.param([100, 200, 300], NAN, None, [NAN, 0, 0], id="nan-surface"),
    pytest.param([100, NAN, 300, 400], 350.0, None, [NAN, 100, NAN, 0], id="nan-inner"),
    # Ends that do not say surface first keep the order.
    pytest.param([300, 100, 300], 250.0, None, [100, 50, 0], id="equal-ends"),
    pytest.param([NAN, 300, 100], 250.0, None, [NAN, NAN, 50], id="nan-first-end"),
    # The first zero met sets the top; its sign shows in dp[0].
    pytest.param([-0.0, -0.0, 0.0, 1.0], 1.0, None, [0.0, 0.0, 0.5, 0.5], id="zero-top-sign"),
    pytest.param([1.0, 0.0, -0.0, -0.0], 1.0, None, [0.5, 0.5, 0.0, 0.0], id="zero-top-reversed"),
]  # fmt: skip


@pytest.mark.parametrize("levels, psfc, ptop, want", DELTA_CASES)
def test_delta_pressure_examples(levels, psfc, ptop, want):
    p = np.array(levels, dtype=float)
    got = I.delta_pressure_1d(p, psfc, ptop)
    assert same_bits(got, np.array(want, dtype=float))
    assert same_bits(got, np.array(ref.delta_pressure(list(p), psfc, ptop)))


def test_delta_pressure_top_none_and_zero():
    p = np.array([100.0, 200.0, 300.0])
    plain = I.delta_pressure_1d(p, 250.0)
    assert same_bits(I.delta_pressure_1d(p, 250.0, None), plain)
    assert same_bits(I.delta_pressure_1d(p, 250.0, pressure_top=None), plain)
    # 0.0 is a value, not an absent top.
    assert I.delta_pressure_1d(p, 250.0, 0.0)[0] == 150.0 != plain[0]


def random_column(rng, n):
    levels = sorted(rng.uniform(1.0, 1000.0) for _ in range(n))
    if rng.random() < 0.5:
        levels.reverse()
    for _ in range(rng.choice([0, 0, 1, 3])):
        levels[rng.randrange(n)] = rng.choice([NAN, NEG_NAN, INF, -INF, 0.0, -0.0, rng.uniform(-10, 2000)])
    return levels


def test_delta_pressure_random_exact():
    rng = random.Random(11)
    for _ in range(400):
        levels = random_column(rng, rng.randrange(1, 40))
        psfc = rng.choice([rng.uniform(0.0, 1100.0), NAN, NEG_NAN, INF])
        ptop = rng.choice([None, None, rng.uniform(0.0, 50.0), NAN])
        got = I.delta_pressure_1d(np.array(levels), psfc, ptop)
        want = ref.delta_pressure(levels, psfc, ptop)
        assert mismatches(got, want) == [], (levels, psfc, ptop)


# --- batch column interpolation -----------------------------------------------------

DESCENDING = ([1000.0, 850.0, 500.0], [10.0, 5.0, -20.0])
INTERPOLATION_CASES = [
    pytest.param(*DESCENDING, [700, 1000, 850, 500, 400, 1100], None, id="descending"),
    pytest.param([0, 5e-31, 1], [10, 20, 30], [2.5e-31, 5e-31, 0.5], [10.0, 10.0, 25.0], id="flat-interval"),
    pytest.param([0, 1e-30, 1], [10, 20, 30], [5e-31], [15.0], id="interval-of-1e-30-not-flat"),
    pytest.param([1, 5, 3, 10], [0, 4, 2, 9], [4, 6], [3.0, 5.0], id="not-monotone"),
    pytest.param([0, 1], [67.2, -13.4], [1.0, 0.0], [(-13.4 - 67.2) * 1.0 + 67.2, 67.2], id="inner-level-t-1"),
    pytest.param([2.0], [7.5], [2.0, 2.5, NAN], [7.5, NAN, 7.5], id="one-level"),
    pytest.param([1000, 900, NAN], [1, 2, 3], [950, 800], [1.5, 1.0], id="nan-last-level"),
    pytest.param([0, 1, 2], [5, 6, 7], [NAN], [NAN], id="nan-target-ascending"),
    pytest.param([0, 1, 1], [5, 6, 8], [NAN], [6.0], id="nan-target-flat-top"),
    pytest.param(*DESCENDING, [NAN], [10.0], id="nan-target-descending"),
    pytest.param([NAN], [1.0], [NAN, 0.0], [NAN, NAN], id="nan-only-level"),
    pytest.param([-INF, 0, INF], [1, 2, 3], [-INF, 5, INF], None, id="infinite-ends"),
]  # fmt: skip


@pytest.mark.parametrize("x, y, targets, want", INTERPOLATION_CASES)
def test_interpolate_column_examples(x, y, targets, want):
    x, y, targets = (np.array(v, dtype=float) for v in (x, y, targets))
    got = I.interpolate_columns(x, y, targets, len(x), 1)
    expected = ref.interpolate_column(list(x), list(y), list(targets))
    assert same_bits(got, np.array(expected))
    if want is not None:
        assert same_bits(got, np.array(want))


def test_interpolate_descending_values():
    got = I.interpolate_columns(*(np.array(v) for v in DESCENDING), np.array([700.0]), 3, 1)
    assert abs(got[0] - -5.714285714285714) < 1e-12


def random_columns(seed, ncols, nlev):
    rng = random.Random(seed)
    xp, data = [], []
    for _ in range(ncols):
        col = random_column(rng, nlev)
        if rng.random() < 0.2:  # repeated levels make flat intervals
            col[rng.randrange(1, nlev)] = col[0]
        xp += col
        data += [rng.choice([NAN, NEG_PAYLOAD_NAN]) if rng.random() < 0.05 else rng.uniform(-100, 100)
                 for _ in col]
    targets = [rng.uniform(-50.0, 1050.0) for _ in range(12)]
    targets += [NAN, NEG_NAN, INF, -INF, xp[0], xp[nlev - 1]]
    return xp, data, targets


@pytest.mark.parametrize("order", ["unsorted", "ascending", "descending"])
def test_interpolate_columns_random_exact(order):
    nlev, ncols = 9, 700
    xp, data, targets = random_columns(21, ncols, nlev)
    if order != "unsorted":
        # Sorted, with repeats and a NaN in the middle.
        finite = sorted(t for t in targets if not math.isnan(t)) * 2
        finite.sort(reverse=order == "descending")
        targets = finite[:10] + [NAN] + finite[10:]
    # Surplus input elements are ignored, and the arrays need not be of one length.
    xp_flat, data_flat = np.array(xp + [0.0] * 5), np.array(data + [1.0])
    got = I.interpolate_columns(xp_flat, data_flat, np.array(targets), nlev, ncols)
    want = ref.interpolate_columns(xp, data, targets, nlev, ncols)
    assert got.shape == (len(targets) * ncols,)
    assert mismatches(got, want) == []


@pytest.mark.parametrize("nlev_in", [0, 4])
def test_interpolate_no_columns_reads_nothing(nlev_in):
    assert I.interpolate_columns(np.zeros(0), np.zeros(0), np.ones(3), nlev_in, 0).tolist() == []


# --- parallel forms at several worker counts ----------------------------------------------


def test_results_do_not_depend_on_worker_count():
    assert_same_results_for_worker_counts("interpolation", (1, 3))


# Columns as models give them, half of them surface first.
COLUMNS_WORKLOAD = """
import hashlib
import numpy as np
from tarvix_native._tarvix_native import interpolation as I

def workload():
    rng = np.random.default_rng(5)
    ncols, nlev = 3000, 12
    xp = np.sort(rng.uniform(0, 1000, (ncols, nlev)), axis=1)
    xp[::2] = xp[::2, ::-1].copy()
    cols = (xp.ravel(), rng.normal(size=ncols * nlev), rng.uniform(-50, 1050, 9), nlev, ncols)
    return cols, I.interpolate_columns(*cols)
"""


def test_interpolated_columns_match_the_oracle_at_any_worker_count():
    space = {}
    exec(COLUMNS_WORKLOAD, space)
    cols, got = space["workload"]()
    assert mismatches(got, ref.interpolate_columns(*cols)) == []
    here = hashlib.sha256(got.tobytes()).hexdigest()
    code = COLUMNS_WORKLOAD + "\nprint(hashlib.sha256(workload()[1].tobytes()).hexdigest())"
    for workers in ("1", "3"):
        assert run_python(code, TARVIX_NUM_THREADS=workers).strip() == here, workers


# --- internal faults ---------------------------------------------------------------

X25, X30 = np.arange(25.0), np.arange(30.0)
ONE = np.ones(1)

FAULTS = [
    pytest.param(lambda: I.interpolate_columns(X30, X30, np.ones(2), 1, 2**63), "capacity overflow", id="count-past-word"),
    pytest.param(lambda: I.interpolate_columns(X30, X30, ONE, 1, 2**60), "capacity overflow", id="count-2^60"),
    pytest.param(lambda: I.interpolate_columns(X25, X25, np.ones(2), 10, 2**63), "capacity overflow", id="capacity-before-columns"),
    pytest.param(lambda: I.interpolate_columns(X30, X30, np.zeros(0), 10, 3), "chunk_size must not be zero", id="no-targets"),
    pytest.param(lambda: I.interpolate_columns(X30, X30, np.zeros(0), 10, 0), "chunk_size must not be zero", id="no-targets-no-columns"),
    pytest.param(lambda: I.interpolate_columns(X25, X25, np.zeros(0), 10, 5), "chunk_size must not be zero", id="no-targets-before-columns"),
    pytest.param(lambda: I.interpolate_columns(X25, X25, ONE, 10, 3), "range end index 30 out of range for slice of length 25", id="short-inputs"),
    pytest.param(lambda: I.interpolate_columns(X25, X25, ONE, 10, 5), "range end index 30 out of range for slice of length 25", id="short-inputs-lowest-column"),
    pytest.param(lambda: I.interpolate_columns(X30, X25, ONE, 10, 3), "range end index 30 out of range for slice of length 25", id="short-data"),
    pytest.param(lambda: I.interpolate_columns(X25, np.zeros(15), ONE, 10, 3), "range end index 20 out of range for slice of length 15", id="data-fails-first-column"),
    pytest.param(lambda: I.interpolate_columns(np.zeros(12), np.zeros(15), ONE, 10, 3), "range end index 20 out of range for slice of length 12", id="xp-before-data"),
    pytest.param(lambda: I.interpolate_columns(X25, X25, ONE, 10, 2**50), "range end index 30 out of range for slice of length 25", id="huge-ncols-short-inputs"),
    pytest.param(lambda: I.interpolate_columns(X30, X30, ONE, 0, 4), "index out of bounds: the len is 0 but the index is 0", id="no-source-levels"),
    pytest.param(lambda: I.pressure_at_hybrid_levels_array(np.ones(3), np.ones(2), ONE, 1.0), "index out of bounds: the len is 2 but the index is 2", id="hybrid-short-hyb"),
]  # fmt: skip


def fault_of(call):
    with pytest.raises(BaseException) as info:
        call()
    error = info.value
    assert type(error).__name__ == "InternalFaultException"
    assert type(error).__bases__ == (BaseException,)
    return error


@pytest.mark.parametrize("call, message", FAULTS)
def test_internal_faults(call, message, capfd):
    capfd.readouterr()
    error = fault_of(call)
    assert error.args == (message,)
    err = capfd.readouterr().err
    assert err.count("hit an internal fault") == 1 and message in err
    # Nothing is left behind.
    x, y = np.array([0.0, 1.0]), np.array([0.0, 2.0])
    assert I.interpolate_columns(x, y, np.array([0.5]), 2, 1).tolist() == [1.0]


HYBRID_FAULT = """
import numpy as np
from tarvix_native._tarvix_native import interpolation as I
try:
    I.pressure_at_hybrid_levels_array(np.ones(4000), np.ones(1000), np.ones(64), 1.0)
except BaseException as error:
    print(type(error).__name__, error)
print(I.pressure_at_hybrid_levels_array(np.ones(3), np.ones(3), np.ones(2), 1.0).tolist())
"""


@pytest.mark.parametrize("workers", ["1", "2", "7"])
def test_hybrid_fault_is_the_lowest_index_at_any_worker_count(workers):
    proc = subprocess.run(
        [sys.executable, "-c", HYBRID_FAULT],
        env={**os.environ, "TARVIX_NUM_THREADS": workers},
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines == [
        "InternalFaultException index out of bounds: the len is 1000 but the index is 1000",
        "[2.0, 2.0, 2.0, 2.0, 2.0, 2.0]",
    ]
    # Every failing piece reports its own first failing row.
    reported = re.findall(r"the len is 1000 but the index is (\d+)", proc.stderr)
    assert reported and proc.stderr.count("hit an internal fault") == len(reported)
    assert min(map(int, reported)) == 1000


# --- error order --------------------------------------------------------------------

GAP = np.ones(6)[::2]  # not contiguous
THREE = np.ones(3)
NOT_CONTIGUOUS = "^The given array is not contiguous$"


@pytest.mark.parametrize(
    "call, error, pattern",
    [
        pytest.param(lambda: I.temp_extrapolate_array(THREE, 1.0, np.ones(2), THREE, GAP), TypeError, NOT_CONTIGUOUS, id="contiguity-before-length"),
        pytest.param(lambda: I.geo_height_extrapolate_array(GAP, "x", THREE, THREE, THREE), TypeError, "^argument 'lev': must be real number, not str$", id="conversion-before-contiguity"),
        pytest.param(lambda: I.temp_extrapolate_array(THREE, 1.0, THREE, THREE, np.ones((3, 1))), TypeError, "^argument 'phi_sfc': ", id="two-dimensions-refused"),
        pytest.param(lambda: I.temp_extrapolate_array(THREE, 1.0, THREE, THREE.astype(np.float32), THREE), TypeError, "^argument 'ps': ", id="float32-refused"),
        pytest.param(lambda: I.pressure_at_hybrid_levels_array(THREE, ONE, GAP, 1.0), TypeError, NOT_CONTIGUOUS, id="contiguity-before-hybrid-fault"),
        pytest.param(lambda: I.interpolate_columns(X25, X25, GAP, 10, 3), TypeError, NOT_CONTIGUOUS, id="contiguity-before-size-faults"),
        pytest.param(lambda: I.interpolate_columns(GAP, X25, ONE, -1, 3), OverflowError, "^can't convert negative int to unsigned$", id="negative-count-before-contiguity"),
        pytest.param(lambda: I.interpolate_columns(X25, X25, ONE, 1, 2**64), OverflowError, "^int too big to convert$", id="count-past-word"),
        pytest.param(lambda: I.delta_pressure_1d(GAP, 1.0, "x"), TypeError, "^argument 'pressure_top': must be real number, not str$", id="optional-before-contiguity"),
    ],
)  # fmt: skip
def test_error_order(call, error, pattern):
    with pytest.raises(error, match=pattern) as info:
        call()
    assert type(info.value) is error


def test_float_parameters_take_ints():
    want = ref.temp_extrapolate(280.0, 1e5, 95000.0, 98000.0, 0.0)
    assert same_bits(I.temp_extrapolate_scalar(280, 100000, 95000, 98000, 0), want)
    p_sfc, ps, phi = np.array([95000.0]), np.array([98000.0]), np.array([0.0])
    assert same_bits(I.temp_extrapolate_array(np.array([280.0]), 100000, p_sfc, ps, phi)[0], want)
