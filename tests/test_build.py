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


# Python and the binding machinery stay out of the core and of every formula: in a submodule's
# folder only its table touches them.
PYTHON_OR_BINDING = re.compile(r'#\s*include\s*[<"](Python\.h|numpy/|binding/)')


def test_core_and_formulas_never_include_python():
    formulas = [path for path in (REPO / "src").glob("py_*/*.[ch]pp") if path.name != "table.cpp"]
    assert {path.parent.name for path in formulas} == {"py_gradient", "py_interpolation",
                                                      "py_meteorology"}
    offenders = [str(path.relative_to(REPO)) for path in [*(REPO / "core").rglob("*.[ch]pp"),
                                                           *formulas]
                 if PYTHON_OR_BINDING.search(path.read_text())]
    assert offenders == []
