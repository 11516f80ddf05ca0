"""Every function against its oracle, bit for bit, on random values over its ranges; and the check
that no array function arrives without an oracle, input ranges or a benchmark case."""

import random

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from cases import CASES
from conftest import (ARRAY_FUNCTIONS, ORACLES, RANGES, SIGS, UNTWINNED_CALLS, VARIANTS, columns,
                      mismatches, random_values, range_problems, resolve)  # fmt: skip

BENCHMARKED = {case.name for case in CASES}
UNTWINNED = [sig.name for sig in ARRAY_FUNCTIONS if sig.twin is None]


@pytest.mark.parametrize("sig", ARRAY_FUNCTIONS, ids=str)
def test_every_array_function_has_an_oracle_ranges_and_a_benchmark_case(sig):
    assert sig.quantity in ORACLES, f"conftest.ORACLES has no row {sig.quantity!r}"
    assert range_problems(sig) == [], "conftest.RANGES"
    if sig.twin is None:
        assert sig.name in UNTWINNED_CALLS, f"conftest.UNTWINNED_CALLS has no row {sig.name!r}"
    assert sig.name in BENCHMARKED, f"bench/cases.py has no case {sig.name!r}"


# A grid's random test: this many rows by this many columns.
GRID = (60, 70)


@pytest.mark.parametrize("form", VARIANTS, ids=lambda v: v.id)
def test_random_values_exact(form):
    rng = random.Random(form.id)
    if form.column is None:
        arrays = columns(zip(*(random_values(rng, 3000, lo, hi) for lo, hi in form.ranges)))
    else:
        arrays = [np.array(random_values(rng, GRID[i == form.column], lo, hi))
                  for i, (lo, hi) in enumerate(form.ranges)]  # fmt: skip
    elements = form.elements(arrays)
    want = [form.oracle(*e) for e in elements]
    assert mismatches([form.scalar(*e) for e in elements], want, elements) == []
    got = form.array(*arrays)
    assert got.shape == (len(want),)
    assert mismatches(got, want, elements) == []


@pytest.mark.parametrize("name", UNTWINNED)
def test_untwinned_random_values_exact(name):
    rng = random.Random(name)
    (span,) = RANGES[name].values()
    x = np.array(random_values(rng, 3000, *span))
    fn, oracle = resolve(m, SIGS[name]), ORACLES[name]
    for args in UNTWINNED_CALLS[name](x):
        got, want = fn(*args), oracle(*args)
        assert got.shape == (len(want),)
        assert mismatches(got, want) == []
