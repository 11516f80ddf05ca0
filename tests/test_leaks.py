"""No leaks: every function on its success path and on each of its error and fault paths, many
times over; Python's block count and the resident memory come back to where they started."""

import gc
import os
import sys

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from conftest import FUNCTIONS, resolve

SANITIZED = os.environ.get("TARVIX_SANITIZED") == "1"
CALLS = 10_000
# Blocks that may come and go with the interpreter's own caches over a loop.
BLOCK_MARGIN = 50
RSS_MARGIN = 2 << 20


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def valid(kind, i):
    return {"a": np.arange(4.0) + 10.0 * i, "f": 1.5 + i, "b": True, "c": 1, "o": None}[kind]


def paths(sig):
    """(label, args) of the success path and of every error path this function has."""
    good = [valid(k, i) for i, k in enumerate(sig.kinds)]
    if sig.name == "interpolate_columns":
        good[3], good[4] = 2, 2
    yield "success", good
    yield "conversion", [[1.0] if sig.kinds[0] == "a" else "x"] + good[1:]
    arrays = [i for i, k in enumerate(sig.kinds) if k == "a"]
    if arrays:
        strided = list(good)
        strided[arrays[-1]] = np.arange(8.0)[::2]
        yield "contiguity", strided
    if sig.name == "pressure_at_hybrid_levels_array":
        yield "fault", [good[0], good[1][:2], good[2], good[3]]
    elif sig.name == "interpolate_columns":
        yield "fault", good[:3] + [2, 5]
    elif len(arrays) > 1 and sig.name != "max_daylight_grid":
        short = list(good)
        short[arrays[-1]] = good[arrays[-1]][:3]
        yield "length", short


CASES = [pytest.param(sig, args, id=f"{sig.name}-{label}")
         for sig in FUNCTIONS for label, args in paths(sig)]


def call_many(fn, args, n):
    for _ in range(n):
        try:
            fn(*args)
        except (TypeError, ValueError):
            pass
        except BaseException as error:  # noqa: B036 - InternalFaultException
            if type(error).__name__ != "InternalFaultException":
                raise


@pytest.mark.parametrize("sig, args", CASES)
def test_no_leak_on_any_path(sig, args):
    fn = resolve(m, sig)
    call_many(fn, args, 200)  # warm-up: the pool, NumPy's table, the interpreter's caches
    gc.collect()
    blocks, rss = sys.getallocatedblocks(), resident_bytes()
    call_many(fn, args, CALLS)
    gc.collect()
    assert sys.getallocatedblocks() - blocks <= BLOCK_MARGIN
    if not SANITIZED:  # the sanitizer's quarantine keeps freed memory resident
        assert resident_bytes() - rss <= RSS_MARGIN


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's quarantine keeps freed memory resident")
def test_resident_memory_stays_flat_over_large_calls():
    x = np.linspace(80.0, 110.0, 1_000_000)
    for _ in range(20):
        m.meteorology.psychrometric_constant_array(x)
    rss = resident_bytes()
    for _ in range(1000):
        m.meteorology.psychrometric_constant_array(x)
    # One result (8 MB) may be resident in the allocator's free lists; more would be a leak.
    assert resident_bytes() - rss <= 12 << 20
