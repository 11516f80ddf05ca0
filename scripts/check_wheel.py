"""Checks a built wheel: the package, its type stubs and the compiled module, nothing else.

    python scripts/check_wheel.py WHEEL
"""

import sys
import zipfile

EXPECTED = {
    "tarvix_native/__init__.py",
    "tarvix_native/py.typed",
    "tarvix_native/_tarvix_native.pyi",
    "tarvix_native/gradient.pyi",
    "tarvix_native/interpolation.pyi",
    "tarvix_native/meteorology.pyi",
}


def main(path):
    names = zipfile.ZipFile(path).namelist()
    package = {n for n in names if not n.split("/")[0].endswith(".dist-info")}
    compiled = {n for n in package if n.startswith("tarvix_native/_tarvix_native.") and n.endswith(".so")}
    problems = []
    if len(compiled) != 1:
        problems.append(f"expected one compiled module, found {sorted(compiled)}")
    if missing := EXPECTED - package:
        problems.append(f"missing: {sorted(missing)}")
    if extra := package - EXPECTED - compiled:
        problems.append(f"unexpected: {sorted(extra)}")
    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
