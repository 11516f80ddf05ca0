"""The core's fault report, read from a native test program's standard error."""

import os
import re
import signal
import subprocess

import pytest

from native_build import build_core_tests, native_env

pytestmark = pytest.mark.skipif(os.environ.get("TARVIX_NATIVE_TESTS") == "0",
                                reason="native core tests run in another stage")

REPORT_HEAD = re.compile(
    r"^thread '<unnamed>' \((\d+)\) hit an internal fault at "
    r"core/tests/fault_report_test\.cpp:(\d+):(\d+):$")
HINT = "note: set TARVIX_BACKTRACE=1 for a backtrace, or TARVIX_BACKTRACE=full for every frame"


@pytest.fixture(scope="module")
def program():
    return build_core_tests("release") / "fault_report_test"


def run(program, mode, **env):
    return subprocess.run([str(program), mode], capture_output=True, text=True,
                          env=native_env(**env), timeout=120)


def reports(stderr):
    """Splits stderr into reports: each begins with an empty line and its head line."""
    assert stderr.startswith("\n")
    return [block.splitlines() for block in stderr[1:].split("\n\n")]


@pytest.mark.parametrize("setting", [None, "0"], ids=["unset", "zero"])
def test_report_shape_and_hint_once(program, setting):
    env = {} if setting is None else {"TARVIX_BACKTRACE": setting}
    result = run(program, "report", **env)
    assert result.returncode == 0
    first, second = reports(result.stderr)
    head = REPORT_HEAD.match(first[0])
    assert head and int(head.group(2)) > 0 and int(head.group(3)) > 0
    assert first[1:] == ["fault number 0", HINT]
    assert REPORT_HEAD.match(second[0])
    assert second[1:] == ["fault number 1"]


@pytest.mark.parametrize("setting,full", [("1", False), ("short", False), ("", False),
                                          ("full", True)])
def test_backtrace_settings(program, setting, full):
    result = run(program, "report", TARVIX_BACKTRACE=setting)
    assert result.returncode == 0
    blocks = reports(result.stderr)
    assert len(blocks) == 2
    for block in blocks:
        assert HINT not in block
        assert "backtrace:" in block
        assert any("main" in line for line in block), "the backtrace reaches main"
        short_note = any("TARVIX_BACKTRACE=full shows every frame" in line for line in block)
        assert short_note != full


def test_reports_from_threads_never_interleave(program):
    result = run(program, "threads")
    assert result.returncode == 0
    blocks = reports(result.stderr)
    assert len(blocks) == 8 * 25
    seen = set()
    for block in blocks:
        assert REPORT_HEAD.match(block[0])
        name = block[1].split(" line ")[0]
        assert block[1:5] == [f"{name} line {i}" for i in range(4)]
        seen.add(name)
    assert len(seen) == 8 * 25
    # Each thread reports with its own id.
    assert len({REPORT_HEAD.match(b[0]).group(1) for b in blocks}) == 8


def test_checked_operation_messages(program):
    result = run(program, "checked")
    assert result.returncode == 0
    assert result.stdout.splitlines() == [
        "index out of bounds: the len is 5 but the index is 5",
        "range start index 7 out of range for slice of length 6",
        "range end index 9 out of range for slice of length 6",
        "slice index starts at 4 but ends at 3",
        "capacity overflow",
        "capacity overflow",
        f"4 {(2**60 - 1) * 8}",
    ]


def test_allocation_failure_aborts(program):
    result = run(program, "alloc")
    assert result.returncode == -signal.SIGABRT
    assert result.stderr.splitlines() == ["memory allocation of 12345 bytes failed", HINT]


def test_fault_at_boundary_aborts_after_report(program):
    result = run(program, "boundary")
    assert result.returncode == -signal.SIGABRT
    lines = result.stderr.splitlines()
    assert lines[2] == "escaped"
    assert "crossed the module boundary unhandled" in lines[-1]
