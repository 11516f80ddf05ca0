"""No leaks: every function on its success path and on each of its error and fault paths, many
times over, each call with its expected result or exception; Python's block count and the
resident memory come back to where they started."""

import gc
import os
import sys

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from conftest import ARRAY_TYPE, FUNCTIONS, expected_result, outcome, resolve, result_outcome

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


def length_message(names, lengths):
    if len(names) == 2:
        return f"{names[0]} and {names[1]} must have the same length ({lengths[0]} != {lengths[1]})"
    if len(names) == 3:
        return (f"{names[0]}, {names[1]}, and {names[2]} must have the same length "
                f"({', '.join(map(str, lengths))})")  # fmt: skip
    return f"All arrays must have the same length (got {', '.join(map(str, lengths))})"


def paths(sig):
    """(label, args, outcome) of the success path and of every error path this function has."""
    good = [valid(k, i) for i, k in enumerate(sig.kinds)]
    if sig.name == "interpolate_columns":
        good[3], good[4] = 2, 2
    yield "success", good, result_outcome(expected_result(sig, good))
    first = sig.params[0]
    if sig.kinds[0] == "a":
        refusal = f"argument '{first}': 'list' object cannot be converted to '{ARRAY_TYPE}'"
    else:
        refusal = f"argument '{first}': must be real number, not str"
    yield "conversion", [[1.0] if sig.kinds[0] == "a" else "x"] + good[1:], ("TypeError", refusal)
    arrays = [i for i, k in enumerate(sig.kinds) if k == "a"]
    if arrays:
        strided = list(good)
        strided[arrays[-1]] = np.arange(8.0)[::2]
        yield "contiguity", strided, ("TypeError", "The given array is not contiguous")
    fault = "InternalFaultException"
    if sig.name == "pressure_at_hybrid_levels_array":
        yield "fault", [good[0], good[1][:2], good[2], good[3]], (
            fault, "index out of bounds: the len is 2 but the index is 2")
    elif sig.name == "interpolate_columns":
        yield "fault", good[:3] + [2, 5], (
            fault, "range end index 6 out of range for slice of length 4")
    elif len(arrays) > 1 and sig.grid_column is None:
        short = list(good)
        short[arrays[-1]] = good[arrays[-1]][:3]
        message = length_message([sig.params[i] for i in arrays], [len(short[i]) for i in arrays])
        yield "length", short, ("ValueError", message)


CASES = [pytest.param(sig, args, want, id=f"{sig.name}-{label}")
         for sig in FUNCTIONS for label, args, want in paths(sig)]


def call_many(fn, args, n, want):
    for _ in range(n):
        got = outcome(fn, *args)
        assert got == want


@pytest.mark.parametrize("sig, args, want", CASES)
def test_no_leak_on_any_path(sig, args, want):
    fn = resolve(m, sig)
    call_many(fn, args, 200, want)  # warm-up: the pool, NumPy's table, the interpreter's caches
    gc.collect()
    blocks, rss = sys.getallocatedblocks(), resident_bytes()
    call_many(fn, args, CALLS, want)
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
