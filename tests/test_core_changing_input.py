"""The column kernels on levels that change while they are read, from a native test program:
every load stays inside the input whichever level changes and whenever it does."""

import os
import subprocess

import pytest

from native_build import build_core_tests, native_env

pytestmark = pytest.mark.skipif(os.environ.get("TARVIX_NATIVE_TESTS") == "0",
                                reason="native core tests run in another stage")

SKIPPED = 77


@pytest.fixture(scope="module")
def program():
    return build_core_tests("release") / "changing_input_test"


@pytest.mark.parametrize("kernel,summary", [
    ("delta_pressure", "delta_pressure_1d: 6 cases"),
    ("interpolate_column", "interpolate_column: 4 cases"),
])
def test_loads_stay_inside_changing_input(program, kernel, summary):
    result = subprocess.run([str(program), kernel], capture_output=True, text=True,
                            env=native_env(), timeout=120)
    if result.returncode == SKIPPED:
        pytest.skip(result.stdout.strip())
    assert result.returncode == 0, result.stderr[-4000:]
    assert result.stdout.startswith(summary) and "every load inside" in result.stdout
