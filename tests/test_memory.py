"""A result the system cannot allocate: MemoryError, and the interpreter goes on."""

import os
from pathlib import Path

import pytest

from conftest import run_python

pytestmark = pytest.mark.skipif(os.environ.get("TARVIX_SANITIZED") == "1",
                                reason="the sanitizer reserves more address space than a limit allows")

# An input of 2^27 zeros takes address space but no memory, as its pages are never touched; the
# limit then leaves 256 MiB for a result of 1 GiB. One malloc arena: a worker thread still
# starting when the limit is set must not need 64 MiB of address space for an arena of its own.
REFUSED_RESULT = """
import resource, sys, numpy as np
import tarvix_native._tarvix_native as m
from borrow_api import Registry

lat = np.linspace(-90.0, 90.0, 1001)
expected = m.gradient.rad_lat_wgs84_array(lat).tobytes()
big = np.zeros(1 << 27)
refs = sys.getrefcount(big)
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + (256 << 20), resource.RLIM_INFINITY))
try:
    m.gradient.{call}
except MemoryError as error:
    print(type(error).__name__, error.args)
print(sys.getrefcount(big) == refs, Registry().acquire_mut(big))
print(m.gradient.rad_lat_wgs84_array(lat).tobytes() == expected)
"""


@pytest.mark.parametrize("call", [
    "rad_lat_wgs84_array(big)",
    "arc_lon_wgs84_array(big, big)",
], ids=["one-array", "two-arrays"])
def test_refused_result_raises_memory_error(call):
    out = run_python(REFUSED_RESULT.format(call=call), PYTHONPATH=str(Path(__file__).parent),
                     MALLOC_ARENA_MAX="1")
    assert out.splitlines() == [
        "MemoryError ('memory allocation of 1073741824 bytes failed',)",
        "True 0",  # the views are gone: no reference kept, no borrow left in the registry
        "True",
    ]
