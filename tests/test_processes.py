"""The module across processes: fork with a live pool, and process pools of both start methods."""

import multiprocessing
import os
import pickle

import numpy as np
import pytest

import wrappers
from conftest import run_python
from tarvix_native import meteorology


def test_calls_before_in_and_after_a_fork():
    out = run_python("""
import os, numpy as np
from tarvix_native import gradient, meteorology
lat = np.linspace(-90.0, 90.0, 100_001)
tk, rh = np.linspace(250.0, 310.0, 50_001), np.linspace(1.0, 100.0, 50_001)
before = gradient.arc_lat_wgs84_array(lat).tobytes(), meteorology.dewtemp_array(tk, rh).tobytes()
pid = os.fork()
if pid == 0:
    child = gradient.arc_lat_wgs84_array(lat).tobytes(), meteorology.dewtemp_array(tk, rh).tobytes()
    os._exit(0 if child == before else 3)
_, status = os.waitpid(pid, 0)
after = gradient.arc_lat_wgs84_array(lat).tobytes(), meteorology.dewtemp_array(tk, rh).tobytes()
print(os.waitstatus_to_exitcode(status), after == before)
""", TARVIX_NUM_THREADS="4")
    assert out.split() == ["0", "True"]


def test_compiled_functions_do_not_pickle_but_wrappers_do():
    with pytest.raises((pickle.PicklingError, TypeError, AttributeError)):
        pickle.dumps(meteorology.dewtemp_array)
    assert pickle.loads(pickle.dumps(wrappers.dewtemp)) is wrappers.dewtemp


@pytest.mark.skipif(os.environ.get("TARVIX_SANITIZED") == "1",
                    reason="child interpreters under the sanitizer runtime are too slow")
@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_process_pool_maps_over_chunks(method):
    tk = np.linspace(240.0, 310.0, 200_000)
    rh = np.linspace(0.5, 100.0, 200_000)
    whole = meteorology.dewtemp_array(tk, rh)  # the parent's pool is live before a fork
    chunks = list(zip(np.array_split(tk, 8), np.array_split(rh, 8)))
    context = multiprocessing.get_context(method)
    with context.Pool(2) as pool:
        parts = pool.starmap_async(wrappers.dewtemp, chunks).get(timeout=120)
    assert np.concatenate(parts).tobytes() == whole.tobytes()
