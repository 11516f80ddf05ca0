"""Loops of calls of 10^3 to 10^6 elements, the sizes where handing a job to the pool can cost
more than it gains: wall and CPU time per call at one worker, on 2 cores and on all cores, for
a cheap function (rad_lat_wgs84_array) and an exp/log one (dewtemp_array).

    python bench/bench_pool_sizes.py [--rounds N] [--seconds S] [--large] [--baseline DIR]

Each setting is a child process that lives for the whole run: TARVIX_NUM_THREADS=1, unpinned
and pinned to cores 0 and 1; TARVIX_NUM_THREADS=2 pinned to cores 0 and 1 (as taskset -c 0,1);
the default pool, unpinned. The 2-core figures are ratios to one worker on the same two cores
(on this shared machine, cores differ in speed by several per cent), those of all cores to one
worker unpinned. The parent takes one size at a time through the children in turn, in rounds
(every other round in reverse order), and prints the median of the rounds: of each round's
ratio, for the ratios, so that the VM's drift from one round to the next cancels. A child calls the function back to back for S seconds (at
least 3 calls, after 3 that learn its cost), then sleeps 0.3 s before it reads its CPU time (user
+ system, every thread of the process), so workers that go on spinning after the loop count.
--large adds 10^7 elements. --baseline DIR runs the same settings once more with DIR first on
sys.path (a build of another commit installed there with `pip install --target DIR`), side by
side with this one.
"""

import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402

from cases import CASES  # noqa: E402
from run import TWO_CORES, ChildProcess, git_commit, print_table  # noqa: E402

FUNCTIONS = ("rad_lat_wgs84_array", "dewtemp_array")
SIZES = (1_000, 3_000, 10_000, 30_000, 100_000, 1_000_000)
LARGE = 10_000_000
TAIL = 0.3
# The targets, marked in the table: time on more cores at most this much of one worker's.
WALL_LIMIT, CPU_LIMIT = 1.05, 1.5


def loop(f, args, seconds):
    """Wall and CPU microseconds per call of a loop of back-to-back calls, CPU after the tail."""
    for _ in range(3):
        f(*args)  # the first calls learn the cost per element
    cpu0 = time.process_time()
    start = time.perf_counter()
    calls = 0
    while True:
        f(*args)
        calls += 1
        now = time.perf_counter()
        if calls >= 3 and now - start >= seconds:
            break
    wall = now - start
    time.sleep(TAIL)
    cpu = time.process_time() - cpu0
    return {"wall": wall / calls * 1e6, "cpu": cpu / calls * 1e6, "calls": calls}


def serve():
    """A child's loop: one JSON request per line on stdin, one JSON reply per line."""
    from tarvix_native import _tarvix_native as native

    replies = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    cases = {case.name: case for case in CASES if case.name in FUNCTIONS}
    inputs = {}
    for line in sys.stdin:
        request = json.loads(line)
        case = cases[request["function"]]
        key = (case.name, request["n"])
        if key not in inputs:
            inputs.clear()  # frees the previous size's arrays first
            inputs[key] = case.make(request["n"], np.random.default_rng(1))
        f = getattr(getattr(native, case.submodule), case.name)
        replies.write(json.dumps(loop(f, inputs[key], request["seconds"])) + "\n")
        replies.flush()


class Child(ChildProcess):
    """One setting: `path`, if given, goes first on the child's sys.path."""

    def __init__(self, label, env, cores=None, path=None):
        env = dict(env)
        if path:
            env["PYTHONPATH"] = os.pathsep.join(
                [os.path.abspath(path), os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep)
        super().__init__(label, [sys.executable, os.path.abspath(__file__), "--child"], env,
                         cores)


def settings(path=None):
    return [Child("1 worker", {"TARVIX_NUM_THREADS": "1"}, path=path),
            Child("1 worker on cores 0, 1", {"TARVIX_NUM_THREADS": "1"}, TWO_CORES, path=path),
            Child("2 cores", {"TARVIX_NUM_THREADS": "2"}, TWO_CORES, path=path),
            Child(f"all {os.cpu_count()}", {}, path=path)]


def ratio(value, limit):
    return f"{value:.2f}" + (" !" if value > limit else "")


def median_ratio(runs, reference, key):
    """The median of the rounds' ratios: each round's sample over the reference's of that round,
    taken moments apart, so that the VM's drift from round to round cancels."""
    return statistics.median(r[key] / ref[key] for r, ref in zip(runs, reference))


def print_build(title, function, sizes, cells):
    """cells[n] = the rounds' {"wall", "cpu"} in microseconds, one list per setting (see
    settings)."""
    print(f"{title}: {function}, per call: one worker in us, the others as ratios to it")
    rows = []
    for n in sizes:
        one, one_pinned, two, every = cells[n]
        rows.append([f"{n:,}".replace(",", " "),
                     f"{statistics.median(r['wall'] for r in one):.1f}",
                     f"{statistics.median(r['cpu'] for r in one):.1f}",
                     f"{statistics.median(r['wall'] for r in one_pinned):.1f}",
                     ratio(median_ratio(two, one_pinned, "wall"), WALL_LIMIT),
                     ratio(median_ratio(two, one_pinned, "cpu"), CPU_LIMIT),
                     ratio(median_ratio(every, one, "wall"), WALL_LIMIT),
                     ratio(median_ratio(every, one, "cpu"), CPU_LIMIT)])
    ncpu = os.cpu_count()
    print_table(["elements", "1 worker wall", "1 worker CPU", "1 worker on 0, 1 wall",
                 "2 cores wall", "2 cores CPU", f"all {ncpu} wall", f"all {ncpu} CPU"], rows)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--seconds", type=float, default=0.15, help="length of each loop")
    parser.add_argument("--large", action="store_true", help="add 10^7 elements")
    parser.add_argument("--baseline", help="also measure the module installed in this directory")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        serve()
        return
    if not TWO_CORES <= os.sched_getaffinity(0):
        raise SystemExit("cores 0 and 1 must be usable for the 2-core setting")

    sizes = SIZES + ((LARGE,) if args.large else ())
    builds = {"this build": settings()}
    if args.baseline:
        builds["baseline"] = settings(args.baseline)
    load_start = " ".join(f"{x:.2f}" for x in os.getloadavg())
    samples = {(b, f, n): [[] for _ in range(4)]
               for b in builds for f in FUNCTIONS for n in sizes}
    for function in FUNCTIONS:
        for n in sizes:
            print(f"measuring: {function} n={n} ...", file=sys.stderr, flush=True)
            for round_ in range(args.rounds):
                turn = [(build, i, child) for build, children in builds.items()
                        for i, child in enumerate(children)]
                # Every other round backwards, so no setting always runs right after another.
                for build, i, child in turn[::-1] if round_ % 2 else turn:
                    samples[build, function, n][i].append(
                        child.ask(function=function, n=n, seconds=args.seconds))
    for children in builds.values():
        for child in children:
            child.close()

    print(f"commit {git_commit()}; load average (1, 5, 15 min) {load_start} at start, "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())} at end")
    print(f"median of {args.rounds} rounds of {args.seconds} s loops, settings taken in turn "
          f"(every other round backwards), ratios the median of the rounds' ratios; "
          f"CPU after a {TAIL} s tail; '!' marks a wall ratio above {WALL_LIMIT} or a CPU ratio "
          f"above {CPU_LIMIT}")
    print()
    for function in FUNCTIONS:
        for build in builds:
            print_build(build, function, sizes, {n: samples[build, function, n] for n in sizes})
        if args.baseline:
            print(f"{function}: wall time of this build over the baseline's, same setting")
            rows = []
            for n in sizes:
                ours, theirs = samples["this build", function, n], samples["baseline", function, n]
                rows.append([f"{n:,}".replace(",", " ")] +
                            [f"{median_ratio(ours[i], theirs[i], 'wall'):.2f}" for i in (0, 2, 3)])
            print_table(["elements", "1 worker", "2 cores", f"all {os.cpu_count()}"], rows)
            print()


if __name__ == "__main__":
    main()
