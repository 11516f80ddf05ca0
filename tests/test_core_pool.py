"""The worker pool's native stress test, built with ThreadSanitizer: every result, the
lowest-index fault rule, fork and a failed creation, at 1, 2, 3, 8 and 64 workers."""

import os
import subprocess

import pytest

from native_build import build_core_tests, native_env

pytestmark = pytest.mark.skipif(os.environ.get("TARVIX_NATIVE_TESTS") == "0",
                                reason="native core tests run in another stage")


@pytest.mark.parametrize("flavour,sanitize", [("release", ""), ("tsan", "thread")])
def test_pool_stress(flavour, sanitize):
    program = build_core_tests(flavour, sanitize) / "pool_stress_test"
    result = subprocess.run([str(program)], capture_output=True, text=True,
                            env=native_env(), timeout=1200)
    assert "ThreadSanitizer" not in result.stderr, result.stderr[-4000:]
    assert result.returncode == 0, result.stderr[-4000:]
