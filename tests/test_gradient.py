"""WGS84 radius and arcs: exact values against the oracle, array forms, array arguments."""

import math
import random

import numpy as np
import pytest

import oracle_wgs84 as wgs
import tarvix_native._tarvix_native as m
from conftest import (ARRAY_FUNCTIONS, ARRAY_TYPE, assert_same_results_for_worker_counts,
                      mismatches, resolve, same_bits, variants)  # fmt: skip
from quiet_nan import OTHER_NANS, is_quiet_nan, quiet

g = m.gradient
A = 6378137.0
B = 6378137 * (1 - 1 / 298.257223563)  # semi-minor axis
NAN, INF = math.nan, math.inf

# The functions of one latitude: array form, scalar twin and oracle.
LAT_FORMS = {v.id: v for v in variants("gradient") if v.sig.params == ("lat",)}
ARRAYS = [sig for sig in ARRAY_FUNCTIONS if sig.submodule == "gradient"]

EDGE_LATS = [
    0.0, -0.0, 1.0, -1.0, 45.0, 90.0, -90.0, 180.0, -180.0, 360.0,
    2.63e6, 2.65e6, -2.65e6, 5.02e6, 5.04e6, -5.04e6, 1e300, -1e300,
    5e-324, 1e-200, NAN, INF, -INF, *OTHER_NANS,
]  # fmt: skip
EDGE_ARC_LON = [
    (1.0, 0.0), (360.0, 0.0), (1.0, 45.0), (-1.0, 45.0), (1.0, 90.0), (1.0, -90.0),
    (-360.0, 180.0), (0.0, 45.0), (-0.0, 45.0), (1e-320, 0.0), (1e-318, 60.0),
    (1e308, 0.0), (1.0, 2.65e6), (1.0, 5.04e6), (NAN, 0.0), (1.0, NAN), (INF, 0.0),
    (1.0, INF), (INF, 90.0), (OTHER_NANS[0], 0.0), (1.0, OTHER_NANS[1]),
    (OTHER_NANS[2], OTHER_NANS[0]),
]  # fmt: skip


def random_lats(seed, n):
    rng = random.Random(seed)
    out = [rng.uniform(-90.0, 90.0) for _ in range(n * 6 // 10)]
    out += [rng.uniform(-400.0, 400.0) for _ in range(n * 2 // 10)]
    # Magnitudes from 1e-12 up past both overflow thresholds.
    while len(out) < n - 11:
        out.append(rng.choice((-1.0, 1.0)) * 10.0 ** rng.uniform(-12.0, 9.0))
    out += [NAN, *OTHER_NANS, INF, -INF, 0.0, -0.0, 90.0, -90.0, 1.7e308]
    rng.shuffle(out)
    return out


LATS = random_lats(20240917, 5000)
LONS = [x * 4.0 for x in random_lats(77, 5000)]


# --- exact values -------------------------------------------------------------


@pytest.mark.parametrize("lat", EDGE_LATS, ids=repr)
@pytest.mark.parametrize("fn", LAT_FORMS)
def test_scalar_edge_values_exact(fn, lat):
    assert same_bits(LAT_FORMS[fn].scalar(lat), LAT_FORMS[fn].oracle(lat))


@pytest.mark.parametrize("lon, lat", EDGE_ARC_LON, ids=repr)
def test_arc_lon_scalar_edge_values_exact(lon, lat):
    assert same_bits(g.arc_lon_wgs84_scalar(lon, lat), wgs.arc_lon(lon, lat))


# Facts about the ellipsoid that hold independently of the oracle's code.
@pytest.mark.parametrize(
    "call, check",
    [
        pytest.param(lambda: g.rad_lat_wgs84_scalar(0.0), lambda r: r == A, id="R(0)=a"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(-0.0), lambda r: r == A, id="R(-0)=a"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(0.0), lambda r: same_bits(r, 0.0), id="A(0)=+0"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(-0.0), lambda r: same_bits(r, -0.0), id="A(-0)=-0"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(90.0), lambda r: same_bits(r, B), id="R(90)=b"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(-90.0), lambda r: same_bits(r, B), id="R(-90)=b"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(90.0), lambda r: abs(r - 1.0002e7) < 1e4, id="A(90)-quarter-meridian"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(1.0) - A, lambda d: -6.6 < d < -6.4, id="R(1)"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(1.0), lambda r: wgs.ARC_SERIES[0] - 0.1 < r < wgs.ARC_SERIES[0], id="A(1)"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(45.0), lambda r: abs(r - 6.3675e6) < 1e3, id="R(45)"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(45.0), lambda r: abs(r - 5.006e6) < 1e3, id="A(45)"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(180.0) - A, lambda d: 68.0 < d < 70.0, id="R(180)-no-range-check"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(180.0), lambda r: abs(r - 2.0004e7) < 1e4, id="A(180)"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(360.0), lambda r: 3.4e16 < r < 3.5e16, id="R(360)"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(-2.65e6), lambda r: r == INF, id="R-overflow"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(-2.65e6), lambda r: r == -INF, id="A-overflow-signed"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(5.04e6), is_quiet_nan, id="R-nan-past-p46"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(-5.04e6), is_quiet_nan, id="A-nan-past-p46"),
        pytest.param(lambda: g.rad_lat_wgs84_scalar(INF), is_quiet_nan, id="R(inf)-nan"),
        pytest.param(lambda: g.arc_lat_wgs84_scalar(-INF), is_quiet_nan, id="A(-inf)-nan"),
        pytest.param(lambda: g.arc_lon_wgs84_scalar(1.0, 0.0), lambda r: same_bits(r, 111319.49079327357), id="L(1,0)=D0"),
        pytest.param(lambda: g.arc_lon_wgs84_scalar(360.0, 0.0), lambda r: abs(r - 4.0075e7) < 1e4, id="L-equator"),
        pytest.param(lambda: g.arc_lon_wgs84_scalar(1.0, 45.0), lambda r: abs(r - 7.858e4) < 10, id="L(1,45)"),
        pytest.param(lambda: g.arc_lon_wgs84_scalar(1.0, 90.0), lambda r: 6.7e-12 < r < 6.9e-12, id="L(1,90)-tiny-not-zero"),
        pytest.param(lambda: g.arc_lon_wgs84_scalar(1.0, NAN), is_quiet_nan, id="L-nan-lat"),
        pytest.param(lambda: g.arc_lon_wgs84_scalar(1.0, INF), is_quiet_nan, id="L-inf-lat"),
    ],
)  # fmt: skip
def test_stated_values(call, check):
    assert check(call())


def test_negative_lon_negates_exactly():
    for lon, lat in zip(LONS[:500], LATS[:500]):
        assert same_bits(g.arc_lon_wgs84_scalar(-lon, lat), quiet(-g.arc_lon_wgs84_scalar(lon, lat)))


@pytest.mark.parametrize("fn", LAT_FORMS)
def test_random_latitudes_exact(fn):
    form = LAT_FORMS[fn]
    want = [form.oracle(x) for x in LATS]
    scalar = [form.scalar(x) for x in LATS]
    assert mismatches(scalar, want, LATS) == []
    array = form.array(np.array(LATS))
    assert mismatches(array, want, LATS) == []


def test_random_arc_lon_exact():
    want = [wgs.arc_lon(lon, lat) for lon, lat in zip(LONS, LATS)]
    scalar = [g.arc_lon_wgs84_scalar(lon, lat) for lon, lat in zip(LONS, LATS)]
    pairs = list(zip(LONS, LATS))
    assert mismatches(scalar, want, pairs) == []
    array = g.arc_lon_wgs84_array(np.array(LONS), np.array(LATS))
    assert mismatches(array, want, pairs) == []


def test_array_edge_values_match_scalar():
    lat = np.array(EDGE_LATS)
    for form in LAT_FORMS.values():
        assert mismatches(form.array(lat), [form.scalar(x) for x in EDGE_LATS], EDGE_LATS) == []
    lon, lat = (np.array(c) for c in zip(*EDGE_ARC_LON))
    want = [g.arc_lon_wgs84_scalar(a, b) for a, b in EDGE_ARC_LON]
    assert mismatches(g.arc_lon_wgs84_array(lon, lat), want, EDGE_ARC_LON) == []


def test_poles_and_equator_in_array_form():
    lat = np.array([0.0, 90.0, -90.0])
    assert same_bits(g.rad_lat_wgs84_array(lat), np.array([A, B, B]))
    quarter = g.arc_lat_wgs84_scalar(90.0)
    assert same_bits(g.arc_lat_wgs84_array(lat), np.array([0.0, quarter, -quarter]))


# --- array arguments ------------------------------------------------------------


def partner(a):
    """A good array of the same length, so that only `a` can be at fault."""
    return np.ones(len(a) if np.ndim(a) == 1 else 2)


def array_params():
    """Each array parameter of each array form: a call with its argument there."""
    for sig in ARRAYS:
        for i, (param, kind) in enumerate(zip(sig.params, sig.kinds)):
            if kind != "a":
                continue

            def call(a, fn=resolve(m, sig), i=i, kinds=sig.kinds):
                return fn(*(a if j == i else partner(a) if k == "a" else 1.0
                            for j, k in enumerate(kinds)))  # fmt: skip

            yield pytest.param(call, param, id=f"{sig.quantity}-{param}")


ARRAY_PARAMS = list(array_params())


@pytest.mark.parametrize(
    "bad, type_name",
    [
        pytest.param([1.0, 2.0], "list", id="list"),
        pytest.param(np.float64(1.0), "float64", id="numpy-scalar"),
        pytest.param(np.array(1.0), "ndarray", id="0-d"),
        pytest.param(np.ones((2, 2)), "ndarray", id="2-d"),
        pytest.param(np.ones(2, dtype=np.float32), "ndarray", id="float32"),
        pytest.param(np.ones(2, dtype=">f8"), "ndarray", id="big-endian"),
        pytest.param(np.ones(2, dtype=np.int64), "ndarray", id="int64"),
    ],
)
@pytest.mark.parametrize("call, param", ARRAY_PARAMS)
def test_array_conversion_refused(call, param, bad, type_name):
    with pytest.raises(TypeError) as info:
        call(bad)
    assert type(info.value) is TypeError
    assert str(info.value) == (
        f"argument '{param}': '{type_name}' object cannot be converted to '{ARRAY_TYPE}'"
    )


@pytest.mark.parametrize(
    "view",
    [
        pytest.param(lambda: np.arange(4.0)[::2], id="every-second"),
        pytest.param(lambda: np.arange(3.0)[::-1], id="reversed"),
        pytest.param(lambda: np.arange(2.0)[::-1], id="reversed-two"),
    ],
)
@pytest.mark.parametrize("call, param", ARRAY_PARAMS)
def test_non_contiguous_refused(call, param, view):
    with pytest.raises(TypeError) as info:
        call(view())
    assert type(info.value) is TypeError
    assert str(info.value) == "The given array is not contiguous"


@pytest.mark.parametrize("call, param", ARRAY_PARAMS)
def test_single_element_view_with_any_stride_is_contiguous(call, param):
    view = np.array([0.5, 1.0, 2.0])[1::5]
    assert view.strides == (40,) and len(view) == 1
    assert call(view).shape == (1,)


def test_single_element_strided_views_give_scalar_values():
    lat = np.array([33.0, 1.0, 2.0])[::5]
    assert same_bits(g.rad_lat_wgs84_array(lat), np.array([wgs.radius(33.0)]))
    lon = np.array([-7.0, 1.0, 2.0, 3.0, 4.0, 5.0])[::40]
    assert same_bits(g.arc_lon_wgs84_array(lon, lat), np.array([wgs.arc_lon(-7.0, 33.0)]))


@pytest.mark.parametrize(
    "lon, lat, exc, msg",
    [
        pytest.param(np.ones(3), np.ones(2), ValueError, "lon and lat must have the same length (3 != 2)", id="3-vs-2"),
        pytest.param(np.ones(2), np.ones(3), ValueError, "lon and lat must have the same length (2 != 3)", id="2-vs-3"),
        pytest.param(np.ones(0), np.ones(1), ValueError, "lon and lat must have the same length (0 != 1)", id="0-vs-1"),
        pytest.param(np.arange(4.0)[::2], np.ones(3), TypeError, "The given array is not contiguous", id="lon-contiguity-before-length"),
        pytest.param(np.ones(3), np.arange(4.0)[::2], TypeError, "The given array is not contiguous", id="lat-contiguity-before-length"),
        pytest.param(np.arange(4.0)[::2], [1.0], TypeError, f"argument 'lat': 'list' object cannot be converted to '{ARRAY_TYPE}'", id="conversion-before-contiguity"),
        pytest.param([1.0], np.ones((2, 2)), TypeError, f"argument 'lon': 'list' object cannot be converted to '{ARRAY_TYPE}'", id="lon-converted-first"),
    ],
)  # fmt: skip
def test_arc_lon_array_error_order(lon, lat, exc, msg):
    with pytest.raises(exc) as info:
        g.arc_lon_wgs84_array(lon, lat)
    assert type(info.value) is exc
    assert str(info.value) == msg


# --- result arrays ----------------------------------------------------------------


def assert_result_array(r, n):
    assert type(r) is np.ndarray
    assert r.dtype == np.float64 and r.dtype.isnative
    assert r.shape == (n,)
    assert r.strides == (8,)
    assert r.flags.writeable and r.flags.c_contiguous and r.flags.aligned
    assert not r.flags.owndata
    owner = type(r.base)
    assert owner.__name__ == "BufferOwner"
    assert owner.__bases__ == (object,)


@pytest.mark.parametrize("n", [0, 1, 2, 1001])
@pytest.mark.parametrize("sig", ARRAYS, ids=lambda sig: sig.quantity)
def test_result_array(sig, n):
    inputs = [np.linspace(-95.0, 95.0, n) * (k + 1) for k in range(sig.kinds.count("a"))]
    before = [a.copy() for a in inputs]
    r = resolve(m, sig)(*inputs)
    assert_result_array(r, n)
    for a in inputs:
        assert not np.shares_memory(r, a)
    r[:] = 123.0  # writing into the result touches no input
    for a, b in zip(inputs, before):
        assert a.tobytes() == b.tobytes()


def test_buffer_owner_is_one_type_and_not_constructible():
    owners = {type(g.rad_lat_wgs84_array(np.ones(2)).base), type(g.arc_lon_wgs84_array(np.ones(0), np.ones(0)).base)}
    assert len(owners) == 1
    owner = owners.pop()
    with pytest.raises(TypeError) as info:
        owner()
    assert str(info.value) == "No constructor defined for BufferOwner"


def test_result_survives_while_only_a_view_holds_it():
    lat = np.array(LATS[:64])
    view = g.rad_lat_wgs84_array(lat)[10:20]
    for _ in range(3):
        g.rad_lat_wgs84_array(np.full(64, 7.0))  # reuse of freed memory would show here
    assert same_bits(view, np.array([wgs.radius(x) for x in LATS[10:20]]))


# --- accepted inputs ----------------------------------------------------------------


def test_same_array_for_lon_and_lat():
    x = np.array(LATS[:100])
    want = [wgs.arc_lon(v, v) for v in LATS[:100]]
    assert mismatches(g.arc_lon_wgs84_array(x, x), want, LATS[:100]) == []


def test_read_only_inputs_accepted():
    lon, lat = np.array(LONS[:50]), np.array(LATS[:50])
    lon.flags.writeable = lat.flags.writeable = False
    want = [wgs.arc_lon(a, b) for a, b in zip(LONS[:50], LATS[:50])]
    assert mismatches(g.arc_lon_wgs84_array(lon, lat), want, LATS[:50]) == []
    assert same_bits(g.rad_lat_wgs84_array(lat), np.array([wgs.radius(x) for x in LATS[:50]]))


def test_masked_array_reads_data_and_ignores_mask():
    data = [10.0, 20.0, 30.0, 40.0]
    lat = np.ma.array(data, mask=[False, True, False, True])
    r = g.arc_lat_wgs84_array(lat)
    assert type(r) is np.ndarray
    assert same_bits(r, np.array([wgs.arc(x) for x in data]))
    r = g.arc_lon_wgs84_array(lat, np.array(data))
    assert same_bits(r, np.array([wgs.arc_lon(x, x) for x in data]))


def test_unaligned_input_read_in_place():
    values = LATS[:33]
    raw = np.zeros(8 * len(values) + 1, dtype=np.uint8)
    lat = raw[1:].view(np.float64)
    assert not lat.flags.aligned and lat.flags.c_contiguous
    lat[:] = values
    assert same_bits(g.rad_lat_wgs84_array(lat), np.array([wgs.radius(x) for x in values]))
    assert same_bits(g.arc_lon_wgs84_array(lat, lat), np.array([wgs.arc_lon(x, x) for x in values]))


# --- worker count ----------------------------------------------------------------

def test_results_do_not_depend_on_worker_count():
    assert_same_results_for_worker_counts("gradient", (1, 2, 7))
