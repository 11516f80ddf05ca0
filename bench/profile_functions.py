"""Where each array function spends its time: one worker, the full size of the benchmark, sampled
by `perf record -e cpu-clock` (a software clock, which runs where the hardware counters are not
offered), and the samples of the calling thread's process summed by where they fell.

    .venv-bench/bin/python bench/profile_functions.py [--seconds S] [NAME ...]

Columns, in per cent of the samples: the module's own code, the C library's maths (libm), the
kernel zeroing fresh pages for a result (`clear_page*`), the rest of the kernel (page faults,
mapping), and everything else (the interpreter, the C library's allocator). Sampling starts
after the inputs are made and the first call is done. Needs `perf` (Debian's linux-perf); the module is
found through the build tree's unstripped copy (build/bench), so symbols resolve.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from cases import CASES  # noqa: E402

CHILD = """
import sys, time
sys.path.insert(0, {here!r})
from cases import CASES
from tarvix_native._tarvix_native import {submodule} as sub
case = next(c for c in CASES if c.name == {name!r})
args = case.inputs("full")
f = getattr(sub, case.name)
r = f(*args)  # the first call, which starts the pool, is not sampled
del r
with open({ctl!r}, "w") as ctl:
    ctl.write("enable\\n")
with open({ack!r}) as ack:
    ack.readline()
start = time.perf_counter()
while time.perf_counter() - start < {seconds}:
    r = f(*args)
    del r
"""

GROUPS = ("module", "libm", "page zeroing", "kernel, other", "other")


def group_of(dso, symbol):
    if "_tarvix_native" in dso:
        return "module"
    if dso.startswith("libm.so") or dso.startswith("libmvec"):
        return "libm"
    if dso == "[kernel.kallsyms]":
        return "page zeroing" if symbol.startswith("clear_page") else "kernel, other"
    return "other"


def profile(case, seconds, workdir):
    data = os.path.join(workdir, f"{case.name}.data")
    ctl, ack = os.path.join(workdir, "ctl"), os.path.join(workdir, "ack")
    for fifo in (ctl, ack):
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
    code = CHILD.format(here=HERE, submodule=case.submodule, name=case.name, seconds=seconds,
                        ctl=ctl, ack=ack)
    env = {**os.environ, "TARVIX_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1"}
    # Sampling starts disabled; the child enables it once its inputs are made.
    subprocess.run(["perf", "record", "-q", "-D", "-1", f"--control=fifo:{ctl},{ack}",
                    "-e", "cpu-clock", "-o", data, "--", sys.executable, "-c", code],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(
        ["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "dso,sym",
         "--percent-limit", "0", "-F", "overhead,dso,sym", "--field-separator", "\t"],
        capture_output=True, text=True, check=True).stdout
    shares = dict.fromkeys(GROUPS, 0.0)
    symbols = []
    for line in report.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split("\t")]
        if len(parts) < 3:
            continue
        share = float(parts[0].rstrip("%"))
        symbol = parts[2].split("] ", 1)[-1]
        shares[group_of(parts[1], symbol)] += share
        symbols.append((share, symbol))
    top = [f"{symbol[:48]} {share:.0f}%" for share, symbol in sorted(symbols, reverse=True)[:3]]
    return shares, top


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=2.0,
                        help="how long each function is called over and over")
    parser.add_argument("names", nargs="*", help="functions to profile (default: all)")
    args = parser.parse_args()
    if shutil.which("perf") is None:
        raise SystemExit("perf is not installed (Debian: apt-get install linux-perf)")
    build = os.path.join(ROOT, "build", "bench")
    for entry in os.listdir(build) if os.path.isdir(build) else []:
        if entry.startswith("_tarvix_native") and entry.endswith(".so"):
            # The installed copy is stripped; the build id leads perf to this one.
            subprocess.run(["perf", "buildid-cache", "--update", os.path.join(build, entry)],
                           check=False, stderr=subprocess.DEVNULL)
    cases = [c for c in CASES if not args.names or c.name in args.names]
    print(f"one worker, calls at the full size for {args.seconds:g} s; per cent of the samples")
    header = ["function", *GROUPS, "top symbols"]
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] + ["---:"] * len(GROUPS) + ["---"]) + "|")
    with tempfile.TemporaryDirectory() as workdir:
        for case in cases:
            shares, top = profile(case, args.seconds, workdir)
            cells = [f"{shares[g]:.0f}" for g in GROUPS]
            print(f"| {case.name} | " + " | ".join(cells) + " | " + "; ".join(top) + " |",
                  flush=True)


if __name__ == "__main__":
    main()
