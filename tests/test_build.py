"""Properties of the build itself: what the extension exports and what the core includes."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

import tarvix_native._tarvix_native as m

REPO = Path(__file__).resolve().parent.parent


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs binutils' nm")
def test_only_the_init_entry_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", m.__file__], check=True,
                         capture_output=True, text=True).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit__tarvix_native"]


def test_core_never_includes_python():
    offenders = [str(path.relative_to(REPO)) for path in (REPO / "core").rglob("*.[ch]pp")
                 if re.search(r'#\s*include\s*[<"](Python\.h|numpy/)', path.read_text())]
    assert offenders == []
