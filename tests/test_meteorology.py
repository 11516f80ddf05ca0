"""Meteorology: exact values against the oracle, stated values, array forms, errors, the grid."""

import math
import os
import random
import struct
import subprocess
import sys

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import oracle_meteorology as om
import tarvix_native._tarvix_native as m
from conftest import (ARRAY_TYPE, assert_same_results_for_worker_counts, columns, mismatches,
                      random_values, same_bits, variants)  # fmt: skip
from quiet_nan import OTHER_NANS, is_quiet_nan

mt = m.meteorology
NAN, INF = math.nan, math.inf
NEG_NAN, PAYLOAD_NAN, NEG_PAYLOAD_NAN = OTHER_NANS
BELOW_375_16 = math.nextafter(375.16, 0.0)
ABOVE_32 = math.nextafter(32.0, INF)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


# variant id -> the element-wise array form with its flag bound, its scalar twin and its oracle
FORMS = {v.id: v for v in variants("meteorology") if v.column is None}

HUMIDITY_EDGES = [
    (300.0, 0.01, 1e5), (273.15, 0.01, 1e5), (273.15, 0.0, 1e5), (273.15, 0.01, 0.0),
    (273.16, 0.01, 1e5), (250.0, 0.01, 1e5), (150.0, 0.01, 1e5), (173.16, 0.01, 1e5),
    (375.16, 0.01, 1e5), (BELOW_375_16, 0.01, 1e5), (400.0, 0.01, 1e5), (35.86, 0.01, 1e5),
    (35.86, 0.0, 1e5), (-0.56, 0.01, 1e5), (300.0, 10.0, 1e5), (300.0, -0.01, 1e5),
    (300.0, -0.0, 1e5), (300.0, 0.01, -1e5), (INF, 0.01, 1e5), (-INF, 0.01, 1e5),
    (NAN, 0.01, 1e5), (300.0, NAN, 1e5), (300.0, 0.01, NAN), (300.0, INF, 1e5),
    (NEG_NAN, 0.01, 1e5), (300.0, PAYLOAD_NAN, 1e5), (NEG_PAYLOAD_NAN, NAN, 1e5),
    (300.0, 0.01, INF), (1e308, 1e308, 1e308), (0.0, 0.0, 0.0),
]  # fmt: skip
FAHRENHEIT_EDGES = [
    32.0, ABOVE_32, 31.999, 33.0, 68.0, 102.0, 212.0, 1000.0, 1e308, -40.0, 0.0, -0.0,
    INF, -INF, NAN, -NAN, PAYLOAD_NAN, NEG_PAYLOAD_NAN,
]  # fmt: skip
HEAT_EDGES = [
    (30.0, 50.0), (30.0, NAN), (math.nextafter(40.0, 0.0), 50.0), (40.0, 50.0), (50.0, 50.0),
    (70.0, 40.0), (80.0, 40.0), (90.0, 50.0), (100.0, 10.0), (80.0, 13.0), (81.0, 13.0),
    (95.0, 0.0), (112.0, 5.0), (math.nextafter(112.0, INF), 5.0), (81.0, -INF),
    (85.0, 90.0), (87.0, 90.0), (88.0, 86.0), (80.0, 85.0), (80.0, math.nextafter(85.0, INF)),
    (120.0, 100.0), (NAN, 50.0), (50.0, NAN), (INF, 50.0), (-INF, 50.0), (50.0, INF),
    (NEG_NAN, 50.0), (INF, NAN), (INF, NEG_PAYLOAD_NAN), (PAYLOAD_NAN, NEG_NAN),
]  # fmt: skip
# quantity -> argument rows of its arrays (the flag comes from each variant)
EDGES = {
    "relhum": HUMIDITY_EDGES,
    "relhum_ice": HUMIDITY_EDGES,
    "relhum_water": HUMIDITY_EDGES,
    "dewtemp": [
        (300.0, 50.0), (250.0, 10.0), (300.0, 0.0), (300.0, -0.0), (0.0, 0.0), (0.0, 50.0),
        (300.0, -5.0), (300.0, 100.0), (273.0, 100.0), (300.0, 150.0), (NAN, 50.0),
        (300.0, NAN), (INF, 50.0), (300.0, INF), (-INF, 50.0), (1e308, 1e-308),
        (NEG_NAN, 50.0), (300.0, NEG_PAYLOAD_NAN), (PAYLOAD_NAN, NEG_NAN),
    ],
    "saturation_vapor_pressure": [(t,) for t in FAHRENHEIT_EDGES],
    "saturation_vapor_pressure_slope": [(t,) for t in FAHRENHEIT_EDGES],
    "psychrometric_constant": [(p,) for p in (100.0, 0.0, -0.0, -50.0, 1e308, 5e-324, NAN, INF,
                                              -INF, *OTHER_NANS)],
    "heat_index": HEAT_EDGES,
}  # fmt: skip
EDGE_FORMS = [v.id for v in FORMS.values() if v.sig.quantity in EDGES]

DAYS = [1.0, 80.5, 172.0, 355.0, 365.0, -400.0, 1e6, 0.0, NAN, NEG_NAN, INF, -INF]
LATS = [0.0, -0.0, 45.0, -45.0, 66.5, 80.0, -80.0, 90.0, -90.0, 1e3, NAN, NEG_PAYLOAD_NAN, INF, -INF]


# --- exact values ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, args",
    [pytest.param(name, args, id=f"{name}{args}") for name in EDGE_FORMS
     for args in EDGES[FORMS[name].sig.quantity]],
)  # fmt: skip
def test_edge_values_exact(name, args):
    form = FORMS[name]
    assert same_bits(form.scalar(*args), form.oracle(*args))


@pytest.mark.parametrize("name", EDGE_FORMS)
def test_edge_values_exact_in_array_form(name):
    form = FORMS[name]
    cases = EDGES[form.sig.quantity]
    assert mismatches(form.array(*columns(cases)), [form.oracle(*c) for c in cases], cases) == []


def test_daylight_edge_grid_exact():
    got = mt.max_daylight_grid(np.array(DAYS), np.array(LATS))
    pairs = [(d, lat) for d in DAYS for lat in LATS]
    assert mismatches(got, [om.max_daylight(*p) for p in pairs], pairs) == []
    scalar = [mt.max_daylight_scalar(*p) for p in pairs]
    assert mismatches(scalar, [om.max_daylight(*p) for p in pairs], pairs) == []


@pytest.mark.parametrize("name", ["saturation_vapor_pressure", "saturation_vapor_pressure_slope"])
@pytest.mark.parametrize("t", [32.0, 31.9, -40.0, -INF, NAN, -NAN,
                               struct.unpack("<d", struct.pack("<Q", 0x7FF0000000000123))[0]],
                         ids=repr)  # fmt: skip
def test_freezing_gives_the_quiet_nan_pattern(name, t):
    form = FORMS[name]
    assert bits(form.scalar(t)) == om.QUIET_NAN_BITS
    assert bits(form.array(np.array([t]))[0]) == om.QUIET_NAN_BITS


# Facts that hold independently of the oracle's code.
@pytest.mark.parametrize(
    "call, check",
    [
        pytest.param(lambda: mt.relhum_scalar(300.0, 0.01, 1e5), lambda r: 44.8 < r < 45.0, id="relhum-300K"),
        pytest.param(lambda: mt.relhum_scalar(150.0, 0.01, 1e5), lambda r: r > 1e8, id="relhum-below-table"),
        pytest.param(lambda: [mt.relhum_scalar(t, 0.01, 1e5) for t in (150.0, -INF, 173.16)], lambda r: r[0] == r[1] == r[2], id="relhum-lower-clamp"),
        pytest.param(lambda: mt.relhum_scalar(400.0, 0.01, 1e5), lambda r: 0.0 < r < 1.0, id="relhum-above-table"),
        pytest.param(lambda: [mt.relhum_scalar(t, 0.01, 1e5) for t in (400.0, INF, 375.16)], lambda r: r[0] == r[1] == r[2], id="relhum-upper-clamp"),
        pytest.param(lambda: mt.relhum_scalar(273.16, 0.01, 1e5), lambda r: 262.0 < r < 264.0, id="relhum-entry-not-hit-exactly"),
        pytest.param(lambda: [mt.relhum_scalar(*a) for a in ((NAN, 0.01, 1e5), (300.0, NAN, 1e5), (300.0, 0.01, NAN), (300.0, 0.0, 1e5), (300.0, 0.01, 0.0), (300.0, -1.0, 1e5))], lambda r: all(same_bits(x, 0.0001) for x in r), id="relhum-floor"),
        pytest.param(lambda: mt.relhum_scalar(300.0, INF, 1e5), lambda r: r == INF, id="relhum-no-cap"),
        pytest.param(lambda: (mt.relhum_ice_scalar(273.15, 0.01, 1e5), mt.relhum_water_scalar(273.15, 0.01, 1e5)), lambda r: same_bits(*r) and 261.0 < r[0] < 263.0, id="ice-equals-water-at-273.15"),
        pytest.param(lambda: mt.relhum_ice_scalar(273.15, 0.0, 1e5), lambda r: same_bits(r, 0.0), id="ice-dry-air"),
        pytest.param(lambda: mt.relhum_water_scalar(273.15, 0.01, 0.0), lambda r: -0.62 < r < -0.60, id="water-no-floor"),
        pytest.param(lambda: mt.relhum_water_scalar(35.86, 0.01, 1e5), lambda r: r == INF, id="water-zero-denominator"),
        pytest.param(lambda: mt.relhum_water_scalar(35.86, 0.0, 1e5), is_quiet_nan, id="water-zero-denominator-dry"),
        pytest.param(lambda: [mt.relhum_ice_scalar(*a) for a in ((INF, 0.01, 1e5), (NAN, 0.01, 1e5), (300.0, NAN, 1e5), (300.0, 0.01, NAN))], lambda r: all(map(is_quiet_nan, r)), id="ice-nan"),
        pytest.param(lambda: mt.dewtemp_scalar(300.0, 50.0), lambda r: 288.5 < r < 289.5, id="dewtemp-300K-50%"),
        pytest.param(lambda: mt.dewtemp_scalar(250.0, 10.0), lambda r: 225.5 < r < 226.5, id="dewtemp-below-freezing"),
        pytest.param(lambda: (mt.dewtemp_scalar(300.0, 0.0), mt.dewtemp_scalar(300.0, -0.0)), lambda r: same_bits(r[0], 0.0) and same_bits(r[1], 0.0), id="dewtemp-dry-is-plus-zero"),
        pytest.param(lambda: mt.dewtemp_scalar(0.0, 0.0), is_quiet_nan, id="dewtemp-0K-dry"),
        pytest.param(lambda: mt.dewtemp_scalar(0.0, 50.0), lambda r: same_bits(r, 0.0), id="dewtemp-0K"),
        pytest.param(lambda: mt.dewtemp_scalar(300.0, -1.0), is_quiet_nan, id="dewtemp-negative-rh"),
        pytest.param(lambda: mt.dewtemp_scalar(300.0, 100.0), lambda r: abs(r - 300.0) <= 6e-14, id="dewtemp-saturated"),
        pytest.param(lambda: mt.dewtemp_scalar(300.0, 150.0), lambda r: r > 300.0, id="dewtemp-supersaturated"),
        pytest.param(lambda: mt.saturation_vapor_pressure_scalar(68.0), lambda r: 2.33 < r < 2.35, id="svp-68F"),
        pytest.param(lambda: mt.saturation_vapor_pressure_slope_scalar(68.0), lambda r: 0.144 < r < 0.146, id="slope-68F"),
        pytest.param(lambda: mt.saturation_vapor_pressure_scalar(212.0), lambda r: 101.0 < r < 103.0, id="svp-212F"),
        pytest.param(lambda: mt.saturation_vapor_pressure_scalar(ABOVE_32), lambda r: 0.6108 <= r < 0.61081, id="svp-just-above-freezing"),
        pytest.param(lambda: mt.saturation_vapor_pressure_slope_scalar(ABOVE_32), lambda r: 0.04 < r < 0.05, id="slope-just-above-freezing"),
        pytest.param(lambda: mt.saturation_vapor_pressure_scalar(INF), is_quiet_nan, id="svp-inf"),
        pytest.param(lambda: mt.psychrometric_constant_scalar(100.0), lambda r: same_bits(r, 100.0 * 0.00066474), id="psychrometric-100kPa"),
        pytest.param(lambda: mt.psychrometric_constant_scalar(0.0), lambda r: same_bits(r, 0.0), id="psychrometric-zero"),
        pytest.param(lambda: mt.psychrometric_constant_scalar(-10.0), lambda r: r < 0.0, id="psychrometric-negative"),
    ],
)  # fmt: skip
def test_stated_values(call, check):
    assert check(call())


def std(t, rh):
    return mt.heat_index_scalar(t, rh, False)


def alt(t, rh):
    return mt.heat_index_scalar(t, rh, True)


@pytest.mark.parametrize(
    "call, check",
    [
        pytest.param(lambda: [f(30.0, rh) for f in (std, alt) for rh in (0.0, 50.0, NAN, INF)], lambda r: all(same_bits(x, 30.0) for x in r), id="cold-returns-t"),
        pytest.param(lambda: std(math.nextafter(40.0, 0.0), 99.0), lambda r: same_bits(r, math.nextafter(40.0, 0.0)), id="just-below-40"),
        pytest.param(lambda: std(40.0, 50.0), lambda r: 35.5 < r < 36.5, id="jump-at-40"),
        pytest.param(lambda: (std(50.0, 50.0), alt(50.0, 50.0)), lambda r: same_bits(*r) and 46.5 < r[0] < 47.5, id="simple-value-either-set"),
        pytest.param(lambda: std(80.0, 40.0), lambda r: 79.8 < r < 80.0 and same_bits(r, om.regression(80.0, 40.0, False)), id="regression-from-79"),
        pytest.param(lambda: alt(80.0, 40.0), lambda r: 78.2 < r < 78.4, id="alternate-regression"),
        pytest.param(lambda: alt(70.0, 40.0), lambda r: 68.5 < r < 68.7, id="alternate-below-70"),
        pytest.param(lambda: (std(90.0, 50.0), alt(90.0, 50.0)), lambda r: 94.5 < r[0] < 94.7 and 96.6 < r[1] < 96.8, id="both-sets-90F"),
        pytest.param(lambda: std(100.0, 10.0), lambda r: 94.0 < r < 94.2 and r < om.regression(100.0, 10.0, False), id="dry-correction-lowers"),
        pytest.param(lambda: std(80.0, 13.0), lambda r: same_bits(r, om.simple_heat_index(80.0, 13.0)) and r < 79.0, id="80-13-simple-value"),
        pytest.param(lambda: std(81.0, 13.0), lambda r: same_bits(r, om.regression(81.0, 13.0, False)), id="dry-correction-zero-factor"),
        pytest.param(lambda: std(85.0, 90.0), lambda r: 101.5 < r < 102.5 and r > om.regression(85.0, 90.0, False), id="humid-correction-raises"),
        pytest.param(lambda: std(88.0, 86.0), lambda r: same_bits(r, om.regression(88.0, 86.0, False)), id="humid-not-above-87F"),
        pytest.param(lambda: std(80.0, 85.0), lambda r: same_bits(r, om.regression(80.0, 85.0, False)), id="humid-not-at-85%"),
        pytest.param(lambda: (alt(100.0, 10.0), alt(85.0, 90.0)), lambda r: same_bits(r[0], om.regression(100.0, 10.0, True)) and same_bits(r[1], om.regression(85.0, 90.0, True)), id="alternate-no-corrections"),
        pytest.param(lambda: [f(*a) for f in (std, alt) for a in ((NAN, 50.0), (40.0, NAN), (INF, 50.0))], lambda r: all(map(is_quiet_nan, r)), id="nan-and-inf"),
        pytest.param(lambda: (std(-INF, 50.0), alt(-INF, NAN)), lambda r: r[0] == r[1] == -INF, id="minus-inf"),
    ],
)  # fmt: skip
def test_heat_index_stated_values(call, check):
    assert check(call())


@pytest.mark.parametrize(
    "day, lat, check",
    [
        *[pytest.param(d, 0.0, lambda r: same_bits(r, 12.0), id=f"equator-day-{d}") for d in (1.0, 80.5, 172.0, 355.0, -400.0, 1e6)],
        pytest.param(172.0, 80.0, lambda r: same_bits(r, 24.0), id="polar-day"),
        pytest.param(355.0, 80.0, lambda r: same_bits(r, 0.0), id="polar-night"),
        pytest.param(172.0, -80.0, lambda r: same_bits(r, 0.0), id="polar-night-south"),
        pytest.param(355.0, -80.0, lambda r: same_bits(r, 24.0), id="polar-day-south"),
        pytest.param(172.0, 90.0, lambda r: same_bits(r, 24.0), id="north-pole"),
        pytest.param(172.0, -90.0, lambda r: same_bits(r, 0.0), id="south-pole"),
        pytest.param(172.0, 45.0, lambda r: 15.3 < r < 15.5, id="midsummer-45N"),
        pytest.param(355.0, 45.0, lambda r: 8.5 < r < 8.65, id="midwinter-45N"),
        *[pytest.param(d, lat, is_quiet_nan, id=f"nan-{d}-{lat}") for d, lat in ((NAN, 45.0), (INF, 45.0), (-INF, 0.0), (172.0, NAN), (172.0, INF), (1.0, -INF))],
    ],
)  # fmt: skip
def test_daylight_stated_values(day, lat, check):
    assert check(mt.max_daylight_scalar(day, lat))


def test_daylight_grid_is_day_major():
    got = mt.max_daylight_grid(np.array([172.0, 355.0]), np.array([0.0, 45.0, 80.0]))
    assert got.shape == (6,)
    assert [got[0], got[2], got[3], got[5]] == [12.0, 24.0, 12.0, 0.0]
    assert 15.3 < got[1] < 15.5 and 8.5 < got[4] < 8.65


# --- the hand-vectorised block loops ---------------------------------------------------


def unaligned(values):
    raw = np.zeros(8 * len(values) + 1, dtype=np.uint8)
    x = raw[1:].view(np.float64)
    x[:] = values
    return x


LAYOUTS = {
    "aligned": np.array,
    "unaligned": unaligned,
    "offset-slice": lambda v: np.array([7.0] + v + [7.0])[1 : len(v) + 1],
}
BLOCK_FORMS = ["psychrometric_constant", "saturation_vapor_pressure",
               "saturation_vapor_pressure_slope", "dewtemp", "relhum_ice", "relhum_water"]


# The psychrometric loop takes four elements a step, the staged loops two, in chunks of 256:
# every remainder and a chunk boundary.
@pytest.mark.parametrize("n", [*range(10), 255, 256, 257, 515])
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("name", BLOCK_FORMS)
def test_block_loops_match_scalar(name, layout, n):
    form = FORMS[name]
    rng = random.Random(f"{name}-{n}")
    inputs = [random_values(rng, n + 5, lo, hi)[:n] for lo, hi in form.ranges]
    arrays = [LAYOUTS[layout](v) for v in inputs]
    assert layout != "unaligned" or n == 0 or not arrays[0].flags.aligned
    got = form.array(*arrays)
    assert got.shape == (n,)
    assert [bits(v) for v in got] == [bits(form.scalar(*x)) for x in zip(*inputs)]


# --- worker counts --------------------------------------------------------------------

def test_results_do_not_depend_on_worker_count():
    assert_same_results_for_worker_counts("meteorology", (1, 3, 8))


# --- argument errors and their order --------------------------------------------------


def strided(n):
    return np.arange(2.0 * n)[::2]


NOT_CONTIGUOUS = "The given array is not contiguous"
LIST_REFUSED = f"'list' object cannot be converted to '{ARRAY_TYPE}'"


@pytest.mark.parametrize(
    "call, exc, msg",
    [
        pytest.param(lambda: mt.heat_index_array(np.ones(3), np.ones(2), False), ValueError, "temperature and relative_humidity must have the same length (3 != 2)", id="len2-heat-index"),
        pytest.param(lambda: mt.relhum_array(np.ones(3), np.ones(3), np.ones(2)), ValueError, "temperature, mixing_ratio, and pressure must have the same length (3, 3, 2)", id="len3-relhum"),
        pytest.param(lambda: mt.relhum_ice_array(np.ones(2), np.ones(1), np.ones(2)), ValueError, "t, w, and p must have the same length (2, 1, 2)", id="len3-ice"),
        pytest.param(lambda: mt.relhum_water_array(np.ones(1), np.ones(2), np.ones(2)), ValueError, "t, w, and p must have the same length (1, 2, 2)", id="len3-water"),
        pytest.param(lambda: mt.dewtemp_array(np.ones(0), np.ones(1)), ValueError, "tk and rh must have the same length (0 != 1)", id="len2-dewtemp-empty"),
        pytest.param(lambda: mt.heat_index_array(np.ones(3), np.ones(2), 1), TypeError, "argument 'alternate_coeffs': 'int' object cannot be converted to 'PyBool'", id="flag-conversion-before-length"),
        pytest.param(lambda: mt.heat_index_array(strided(3), np.ones(2), np.int64(1)), TypeError, "argument 'alternate_coeffs': 'int64' object cannot be converted to 'PyBool'", id="flag-conversion-before-contiguity"),
        pytest.param(lambda: mt.heat_index_array(strided(3), np.ones(2), True), TypeError, NOT_CONTIGUOUS, id="contiguity-before-length"),
        pytest.param(lambda: mt.dewtemp_array(np.ones(3), strided(2)), TypeError, NOT_CONTIGUOUS, id="second-contiguity-before-length"),
        pytest.param(lambda: mt.relhum_array(strided(3), [1.0], np.ones(2)), TypeError, f"argument 'mixing_ratio': {LIST_REFUSED}", id="conversion-before-contiguity"),
        pytest.param(lambda: mt.relhum_water_array(np.ones(2), [1.0], None), TypeError, f"argument 'w': {LIST_REFUSED}", id="first-bad-conversion"),
        pytest.param(lambda: mt.heat_index_array([1.0], np.ones(3)), TypeError, "heat_index_array() missing 1 required positional argument: 'alternate_coeffs'", id="matching-before-conversion"),
        pytest.param(lambda: mt.max_daylight_grid(strided(2), [0.0]), TypeError, f"argument 'lat': {LIST_REFUSED}", id="grid-conversion-before-contiguity"),
        pytest.param(lambda: mt.max_daylight_grid(np.ones(2), strided(3)), TypeError, NOT_CONTIGUOUS, id="grid-contiguity"),
        pytest.param(lambda: mt.psychrometric_constant_array(strided(5)), TypeError, NOT_CONTIGUOUS, id="block-contiguity"),
        pytest.param(lambda: mt.psychrometric_constant_array(pressure_kpa=np.ones(1)), TypeError, "psychrometric_constant_array() got an unexpected keyword argument 'pressure_kpa'", id="array-form-has-its-own-name"),
        pytest.param(lambda: mt.saturation_vapor_pressure_scalar(temperature=1.0), TypeError, "saturation_vapor_pressure_scalar() got an unexpected keyword argument 'temperature'", id="scalar-form-has-its-own-name"),
    ],
)  # fmt: skip
def test_error_order(call, exc, msg):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == msg


def empty_calls():
    """Each array form with every array empty; a grid with either side empty."""
    for v in variants("meteorology"):
        if v.column is None:
            yield pytest.param(v, [0] * len(v.ranges), id=v.id)
        else:
            for empty in range(len(v.ranges)):
                lengths = [3] * len(v.ranges)
                lengths[empty] = 0
                yield pytest.param(v, lengths, id=f"{v.id}-" + "x".join(map(str, lengths)))


@pytest.mark.parametrize("form, lengths", list(empty_calls()))
def test_empty_inputs_give_empty_arrays(form, lengths):
    r = form.array(*(np.ones(n) for n in lengths))
    assert type(r) is np.ndarray and r.dtype == np.float64 and r.shape == (0,)


def test_flag_applies_to_every_element():
    t, rh = np.array([90.0, 100.0, 85.0]), np.array([50.0, 10.0, 90.0])
    for flag in (False, True, np.False_, np.True_):
        want = [om.heat_index(a, b, bool(flag)) for a, b in zip(t, rh)]
        assert same_bits(mt.heat_index_array(t, rh, flag), np.array(want))


# --- capacity of the grid -------------------------------------------------------------


def huge(n):
    # A view that claims n elements over one: the capacity test runs before any element is read.
    return as_strided(np.zeros(1), shape=(n,), strides=(8,))


@pytest.mark.parametrize(
    "rows, cols", [(2**30, 2**30), (2**32, 2**32)], ids=["2^60-elements", "product-overflows-word"]
)
def test_grid_past_capacity_is_an_internal_fault(rows, cols, capfd):
    with pytest.raises(BaseException) as info:
        mt.max_daylight_grid(huge(rows), huge(cols))
    error = info.value
    assert type(error).__name__ == "InternalFaultException"
    assert type(error).__bases__ == (BaseException,) and not isinstance(error, Exception)
    assert error.args == ("capacity overflow",)
    err = capfd.readouterr().err
    assert err.count("capacity overflow") == 1
    assert same_bits(mt.max_daylight_grid(np.array([172.0]), np.array([0.0])), np.array([12.0]))


def test_capacity_fault_reports_once_with_the_hint_first_only():
    code = (
        "import numpy as np\n"
        "from numpy.lib.stride_tricks import as_strided\n"
        "import tarvix_native._tarvix_native as m\n"
        "a = as_strided(np.zeros(1), shape=(2**31,), strides=(8,))\n"
        "for _ in range(2):\n"
        "    try:\n"
        "        m.meteorology.max_daylight_grid(a, a)\n"
        "    except Exception:\n"
        "        print('caught as Exception')\n"
        "    except BaseException as e:\n"
        "        print(type(e).__name__, e.args)\n"
        "print(m.meteorology.max_daylight_grid(np.zeros(1), np.zeros(2)).tolist())\n"
    )
    env = {k: v for k, v in os.environ.items() if k != "TARVIX_BACKTRACE"}
    proc = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=120)  # fmt: skip
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["InternalFaultException ('capacity overflow',)"] * 2 + [
        "[12.0, 12.0]"
    ]
    # Each report starts with an empty line.
    assert proc.stderr.startswith("\n")
    first, second = (r.splitlines() for r in proc.stderr[1:].split("\n\n"))
    assert first[0].startswith("thread '<unnamed>' (") and first[1] == "capacity overflow"
    assert second[0].startswith("thread '<unnamed>' (") and second[1:] == ["capacity overflow"]
    assert len(first) == 3 and "TARVIX_BACKTRACE" in first[2]
