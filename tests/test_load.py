"""Load: several Python threads calling array functions of random sizes at once, with faulting
calls interleaved; every result equals the one-worker result bit for bit."""

import hashlib
import json
import os
import random
import threading
import time

import numpy as np
import pytest

from conftest import run_python

SANITIZED = os.environ.get("TARVIX_SANITIZED") == "1"
THREADS = 8
SECONDS = 4.0 if SANITIZED else 8.0
MAX_SIZE = 100_000 if SANITIZED else 1_000_000

# Each task is rebuilt from (function, size, seed) in both processes, so only digests travel.
TASKS_CODE = r"""
import hashlib
import numpy as np
from tarvix_native import gradient, interpolation, meteorology

def inputs(size, seed):
    rng = np.random.default_rng(seed)
    return rng.uniform(-1.0, 1.0, size)

def run(name, size, seed):
    x = inputs(size, seed)
    if name == "rad_lat":
        r = gradient.rad_lat_wgs84_array(x * 90.0)
    elif name == "arc_lon":
        r = gradient.arc_lon_wgs84_array(x * 180.0, x[::-1].copy() * 90.0)
    elif name == "relhum":
        r = meteorology.relhum_array(280.0 + 30.0 * x, 0.01 + 0.005 * x, 90000.0 + 1e4 * x)
    elif name == "heat_index":
        r = meteorology.heat_index_array(85.0 + 20.0 * x, 50.0 + 50.0 * x, bool(seed & 1))
    elif name == "daylight":
        n = max(1, int(size ** 0.5))
        r = meteorology.max_daylight_grid(183.0 + 182.0 * x[:n], 90.0 * x[-n:])
    elif name == "svp":
        r = meteorology.saturation_vapor_pressure_array(70.0 + 40.0 * x)
    elif name == "geo_height":
        r = interpolation.geo_height_extrapolate_array(
            280.0 + 20.0 * x, 100000.0, 95000.0 + 0.0 * x, 98000.0 + 500.0 * x, 3000.0 * x)
    elif name == "hybrid":
        n = max(1, size // 1000)
        r = interpolation.pressure_at_hybrid_levels_array(x[:137] + 1.0, x[:137] ** 2,
                                                          1e5 + 1e3 * x[:n], 1e5)
    elif name == "columns":
        nlev = 20
        ncols = size // nlev
        xp = np.tile(np.linspace(1000.0, 100.0, nlev), ncols)
        r = interpolation.interpolate_columns(xp, x[: nlev * ncols], np.array([850.0, 333.3]),
                                              nlev, ncols)
    return hashlib.sha256(r.tobytes()).hexdigest()
"""
NAMES = ["rad_lat", "arc_lon", "relhum", "heat_index", "daylight", "svp", "geo_height",
         "hybrid", "columns"]


@pytest.fixture(scope="module")
def tasks():
    rng = random.Random(20261219)
    out = [(rng.choice(NAMES), rng.choice([0, 1, 2, 7, 1000, rng.randrange(MAX_SIZE)]), seed)
           for seed in range(120)]
    reference = run_python(TASKS_CODE + f"""
import json
print(json.dumps([run(*t) for t in {out!r}]))
""", TARVIX_NUM_THREADS="1")
    return list(zip(out, json.loads(reference)))


def test_threads_share_the_pool_without_a_wrong_bit(tasks):
    namespace = {}
    exec(TASKS_CODE, namespace)
    from tarvix_native import interpolation

    failures, counts = [], [0] * THREADS
    deadline = time.monotonic() + SECONDS

    def worker(index):
        rng = random.Random(index)
        # At least one task each, however late the scheduler starts this thread.
        while counts[index] == 0 or time.monotonic() < deadline:
            if rng.random() < 0.2:
                # A faulting call raises its own fault: the length of its own short hyb.
                short = rng.randrange(1, 50)
                try:
                    interpolation.pressure_at_hybrid_levels_array(
                        np.ones(short + 3), np.ones(short), np.ones(rng.randrange(1, 5000)), 1.0)
                    failures.append("no fault")
                except BaseException as error:  # noqa: B036 - InternalFaultException
                    want = f"index out of bounds: the len is {short} but the index is {short}"
                    if str(error) != want:
                        failures.append(f"{error!r} instead of {want!r}")
                continue
            task, digest = rng.choice(tasks)
            got = namespace["run"](*task)
            if got != digest:
                failures.append(f"{task}: wrong result")
            counts[index] += 1

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=SECONDS + 120)
        assert not t.is_alive(), "a thread hangs"
    assert not failures, failures[:5]
    assert all(c > 0 for c in counts)


def test_reference_digests_differ_between_tasks(tasks):
    # Guards the test itself: a task that computed nothing would match trivially.
    assert len({d for (_, size, _), d in tasks if size > 10}) > 20
    assert hashlib.sha256(b"").hexdigest() not in {d for (_, size, _), d in tasks if size > 10}
