"""Array arguments and result arrays: the shared borrow registry, NumPy's table, memory."""

import gc
import os
import sys

import numpy as np
import pytest

import oracle_wgs84 as wgs
import tarvix_native._tarvix_native as m
from borrow_api import ATTRIBUTE, Registry, multiarray
from conftest import ARRAY_TYPE, outcome, result_outcome, run_python

g = m.gradient
BORROWED = "The array is already borrowed mutably by another extension"


@pytest.fixture
def registry():
    g.rad_lat_wgs84_array(np.zeros(2))  # the registry exists from the first array call on
    return Registry()


def fault_type():
    """InternalFaultException, taken from a real fault (a writable view held elsewhere)."""
    a = np.zeros(2)
    reg = Registry()
    assert reg.acquire_mut(a) == 0
    try:
        g.rad_lat_wgs84_array(a)
    except BaseException as error:  # noqa: B036 - the type derives from BaseException only
        assert error.args == (BORROWED,)
        return type(error)
    finally:
        reg.release_mut(a)
    raise AssertionError("no fault")


def arc_lon(lon, lat):
    """The oracle's arc_lon_wgs84_array, as a call's outcome."""
    return result_outcome(np.array([wgs.arc_lon(a, b) for a, b in zip(lon, lat)]))


def assert_unborrowed(registry, *arrays):
    """Nothing of ours is left registered: another extension can take a writable view."""
    for a in arrays:
        assert registry.acquire_mut(a) == 0
        registry.release_mut(a)


def test_registry_is_published_on_multiarray(registry):
    assert registry.version == 1
    assert type(getattr(multiarray(), ATTRIBUTE)).__name__ == "PyCapsule"


A, B = np.arange(4.0), np.arange(4.0, 8.0)


@pytest.mark.parametrize("call, want", [
    (lambda a, b: g.arc_lon_wgs84_array(a, b), arc_lon(A, B)),
    (lambda a, b: g.arc_lon_wgs84_array(a, a), arc_lon(A, A)),
    # A length error after both views, a conversion error and a contiguity error on the second.
    (lambda a, b: g.arc_lon_wgs84_array(a, b[:1]),
     ("ValueError", "lon and lat must have the same length (4 != 1)")),
    (lambda a, b: g.arc_lon_wgs84_array(a, [1.0]),
     ("TypeError", f"argument 'lat': 'list' object cannot be converted to '{ARRAY_TYPE}'")),
    (lambda a, b: g.arc_lon_wgs84_array(a, b[::2]),
     ("TypeError", "The given array is not contiguous")),
], ids=["success", "same-array", "length-error", "conversion-error", "contiguity-error"])
def test_views_are_released_on_every_path(registry, call, want):
    a, b = A.copy(), B.copy()
    assert outcome(call, a, b) == want
    assert_unborrowed(registry, a, b)


def test_writable_view_held_elsewhere_is_a_fault(registry):
    ife = fault_type()
    a = np.arange(8.0)
    assert registry.acquire_mut(a[2:5]) == 0
    try:
        with pytest.raises(ife) as info:
            g.rad_lat_wgs84_array(a)       # overlapping memory
        assert info.value.args == (BORROWED,)
        with pytest.raises(ife) as info:
            g.arc_lon_wgs84_array(a[6:], a[3:4])
        assert info.value.args == (BORROWED,)
        # Disjoint memory of the same owner is free to read.
        assert g.rad_lat_wgs84_array(a[5:]).tolist() == [wgs.radius(x) for x in (5.0, 6.0, 7.0)]
    finally:
        registry.release_mut(a[2:5])
    assert g.rad_lat_wgs84_array(a).shape == (8,)
    assert_unborrowed(registry, a)


def test_interleaved_views_do_not_overlap(registry):
    # Held writable: the even elements. A one-element view of an odd element (stride 16) lies
    # between them; one of an even element does not.
    x = np.arange(8.0)
    evens = x[0::2]
    assert registry.acquire_mut(evens) == 0
    try:
        odd_one = x[1::2][:1]
        assert g.rad_lat_wgs84_array(odd_one)[0] == g.rad_lat_wgs84_scalar(1.0)
        with pytest.raises(BaseException) as info:
            g.rad_lat_wgs84_array(x[2::2][:1])
        assert type(info.value).__name__ == "InternalFaultException"
        assert info.value.args == (BORROWED,)
    finally:
        registry.release_mut(evens)


def test_registry_counts_and_refusals(registry):
    a = np.arange(4.0)
    assert registry.acquire(a) == 0 and registry.acquire(a) == 0
    assert registry.acquire_mut(a) == -1
    registry.release(a)
    assert registry.acquire_mut(a) == -1
    registry.release(a)
    assert registry.acquire_mut(a) == 0
    assert registry.acquire(a[1:]) == -1
    registry.release_mut(a)
    read_only = np.arange(3.0)
    read_only.flags.writeable = False
    assert registry.acquire_mut(read_only) == -2
    assert g.rad_lat_wgs84_array(read_only).shape == (3,)


@pytest.mark.parametrize("setup, cause", [
    (f"setattr(multiarray, {ATTRIBUTE!r}, 42)", f"TypeError: {ATTRIBUTE} is not a capsule"),
    (f"capsule, keep = capsule_with_version(0); setattr(multiarray, {ATTRIBUTE!r}, capsule)",
     "ImportError: borrow checking API version 0 is not supported"),
], ids=["not-a-capsule", "version-0"])
def test_registry_setup_failure_is_retried(setup, cause):
    out = run_python(f"""
import numpy as np
import tarvix_native._tarvix_native as m
from borrow_api import capsule_with_version, multiarray
multiarray = multiarray()
{setup}
try:
    m.gradient.rad_lat_wgs84_array(np.zeros(2))
except BaseException as e:
    print(type(e).__name__, e)
delattr(multiarray, {ATTRIBUTE!r})
print(m.gradient.rad_lat_wgs84_array(np.zeros(2)).tolist())
""", PYTHONPATH=str(__import__("pathlib").Path(__file__).parent))
    assert out.splitlines() == [
        f"InternalFaultException Interal borrow checking API error: {cause}",
        "[6378137.0, 6378137.0]",
    ]


def test_numpy_unavailable_faults_and_is_retried():
    out = run_python("""
import sys
import tarvix_native._tarvix_native as m
sys.modules["numpy"] = None
try:
    m.gradient.rad_lat_wgs84_array([0.0])
except BaseException as e:
    print(type(e).__name__, e)
print(m.gradient.rad_lat_wgs84_scalar(0.0))
del sys.modules["numpy"]
import numpy as np
print(m.gradient.rad_lat_wgs84_array(np.zeros(1)).tolist())
""")
    assert out.splitlines() == [
        "InternalFaultException Failed to access NumPy array API capsule: ModuleNotFoundError: "
        "import of numpy halted; None in sys.modules",
        "6378137.0",
        "[6378137.0]",
    ]


def test_table_comes_from_the_installed_core_package():
    out = run_python("""
import sys, numpy as np
import tarvix_native._tarvix_native as m
before = set(sys.modules)
m.gradient.rad_lat_wgs84_array(np.zeros(1))
print(int(np.__version__.split(".")[0]) >= 2, "numpy._core.multiarray" in sys.modules)
""")
    major2, has_new_core = out.split()
    assert major2 == has_new_core


def rss_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


@pytest.mark.skipif(os.environ.get("TARVIX_SANITIZED") == "1",
                    reason="the sanitizer's allocator keeps freed memory in quarantine")
def test_result_memory_is_freed_with_the_last_array():
    lat = np.linspace(-90.0, 90.0, 2_000_000)
    g.rad_lat_wgs84_array(lat)  # warm up the pool and the allocator
    before = rss_bytes()
    results = [g.rad_lat_wgs84_array(lat) for _ in range(10)]
    view = results[0][::2]
    del results
    gc.collect()
    assert rss_bytes() - before > 14_000_000, "a view keeps its result's memory alive"
    del view
    gc.collect()
    assert rss_bytes() - before < 40_000_000
    for _ in range(100):
        g.arc_lat_wgs84_array(lat)
    assert rss_bytes() - before < 40_000_000


def test_error_paths_leave_no_objects_behind():
    a = np.arange(4.0)
    calls = [
        (lambda: g.arc_lon_wgs84_array(a, a[:3]),
         ("ValueError", "lon and lat must have the same length (4 != 3)")),
        (lambda: g.arc_lon_wgs84_array(a, [1.0]),
         ("TypeError", f"argument 'lat': 'list' object cannot be converted to '{ARRAY_TYPE}'")),
        (lambda: g.arc_lon_wgs84_array(a[::2], a),
         ("TypeError", "The given array is not contiguous")),
        (lambda: g.rad_lat_wgs84_scalar("x"),
         ("TypeError", "argument 'lat': must be real number, not str")),
        (lambda: g.arc_lon_wgs84_scalar(1.0, lon=2.0),
         ("TypeError", "arc_lon_wgs84_scalar() got multiple values for argument 'lon'")),
        (lambda: g.arc_lon_wgs84_array(a, a), arc_lon(a, a)),
    ]  # fmt: skip

    def loop():
        for _ in range(2000):
            for call, want in calls:
                assert outcome(call) == want

    loop()
    gc.collect()
    before = sys.getallocatedblocks()
    loop()
    gc.collect()
    assert sys.getallocatedblocks() - before < 50
