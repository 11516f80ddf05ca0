"""The worker pool as a process sees it: its size, its creation, fork and failure."""

import hashlib
import os

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from conftest import run_python

THREADS_AFTER_FIRST_CALL = """
import os, numpy as np
import tarvix_native._tarvix_native as m
before = len(os.listdir("/proc/self/task"))
m.gradient.rad_lat_wgs84_array(np.zeros({n}))
print(len(os.listdir("/proc/self/task")) - before)
"""

ONLINE = os.sysconf("SC_NPROCESSORS_ONLN")


def workers_started(n_elements=1000, **env):
    clean = {"TARVIX_NUM_THREADS": "", "TARVIX_NUM_CPUS": ""}
    clean.update(env)
    if "TARVIX_NUM_THREADS" not in env:
        del clean["TARVIX_NUM_THREADS"]
    if "TARVIX_NUM_CPUS" not in env:
        del clean["TARVIX_NUM_CPUS"]
    out = run_python(THREADS_AFTER_FIRST_CALL.format(n=n_elements), **clean)
    return int(out)


@pytest.fixture(autouse=True)
def no_inherited_settings(monkeypatch):
    for name in ("TARVIX_NUM_THREADS", "TARVIX_NUM_CPUS", "TARVIX_MIN_STACK"):
        monkeypatch.delenv(name, raising=False)


@pytest.mark.parametrize("value,fallback,expected", [
    ("3", None, 3),
    ("+4", None, 4),
    ("05", None, 5),
    ("0", "3", ONLINE),        # a valid 0 selects the processors, not the fallback
    ("-1", "2", 2),
    ("eight", "2", 2),
    ("", "2", 2),
    ("3 ", "2", 2),
    ("-1", "0", ONLINE),
    ("-1", "x", ONLINE),
    (None, None, ONLINE),
], ids=lambda v: repr(v))
def test_worker_count_from_environment(value, fallback, expected):
    env = {}
    if value is not None:
        env["TARVIX_NUM_THREADS"] = value
    if fallback is not None:
        env["TARVIX_NUM_CPUS"] = fallback
    assert workers_started(**env) == expected


def test_empty_input_creates_the_pool():
    assert workers_started(n_elements=0, TARVIX_NUM_THREADS="2") == 2


def test_forked_child_gets_a_pool_of_its_own():
    out = run_python("""
import os, numpy as np
import tarvix_native._tarvix_native as m
lat = np.linspace(-90.0, 90.0, 10001)
parent = m.gradient.arc_lat_wgs84_array(lat)
pid = os.fork()
if pid == 0:
    child = m.gradient.arc_lat_wgs84_array(lat)
    os._exit(0 if child.tobytes() == parent.tobytes() else 3)
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status))
""", TARVIX_NUM_THREADS="4")
    assert out.strip() == "0"


def test_failed_pool_creation_faults_on_every_call():
    out = run_python("""
import numpy as np
import tarvix_native._tarvix_native as m
for n in (5, 0):
    try:
        m.gradient.rad_lat_wgs84_array(np.zeros(n))
    except BaseException as e:
        print(type(e).__name__, str(e).startswith("The global thread pool has not been initialized."))
print(m.gradient.rad_lat_wgs84_scalar(0.0))
""", TARVIX_MIN_STACK="99999999999999999")
    assert out.splitlines() == ["InternalFaultException True"] * 2 + ["6378137.0"]


MILLION_LATITUDES = """
import hashlib, numpy as np
import tarvix_native._tarvix_native as m
lat = np.linspace(-90.0, 90.0, 1_000_000)
print(*{hashlib.sha256(m.gradient.rad_lat_wgs84_array(lat).tobytes()).hexdigest()
        for _ in range(30)})
"""


# A 16 KiB worker overflowed in the pool's own recursion; 0 is easily mistaken for "default".
@pytest.mark.parametrize("stack", ["0", "1", "16384"])
def test_small_stack_request_still_runs_large_jobs(stack):
    lat = np.linspace(-90.0, 90.0, 1_000_000)
    expected = hashlib.sha256(m.gradient.rad_lat_wgs84_array(lat).tobytes()).hexdigest()
    # Sixteen workers: the deep nesting comes from many workers helping each other.
    out = run_python(MILLION_LATITUDES, TARVIX_MIN_STACK=stack, TARVIX_NUM_THREADS="16")
    assert out.split() == [expected]
