"""Cost of small calls: a scalar call against math.hypot, a 1-element array call against
numpy.empty(1), array calls of 2 to 1000 elements against the elements' own time, back to back
and after 1 s idle, and the CPU time (all threads of the process) of a loop of 100-element calls.

    python bench/bench_small_calls.py [--rounds N] [--sleeps N]
    TARVIX_NUM_THREADS=2 taskset -c 0,1 python bench/bench_small_calls.py
    TARVIX_NUM_THREADS=1 python bench/bench_small_calls.py     # the CPU-time baseline

The elements' own time is a 1-element call's cost above numpy.empty(1), scaled from the
per-element time of a 10 000-element call at one worker: run with TARVIX_NUM_THREADS=1 to
measure it, or pass --element-ns. Figures are medians in microseconds.
"""

import argparse
import math
import os
import statistics
import time

import numpy as np

from tarvix_native._tarvix_native import gradient as g

from run import after_idle, timed_calls

SIZES = (2, 10, 100, 1000)


def cpu_ratio_of_loop(call, seconds=0.5):
    """CPU time (user + sys of every thread) over wall time of a loop of calls."""
    cpu0, wall0 = time.process_time(), time.perf_counter()
    calls = 0
    while time.perf_counter() - wall0 < seconds:
        for _ in range(200):
            call()
        calls += 200
    cpu, wall = time.process_time() - cpu0, time.perf_counter() - wall0
    return cpu / calls * 1e6, wall / calls * 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--sleeps", type=int, default=7, help="after-idle samples per size")
    parser.add_argument("--element-ns", type=float, default=None)
    args = parser.parse_args()

    lat = {n: np.linspace(-80.0, 80.0, n) for n in (1, *SIZES)}
    big = np.linspace(-80.0, 80.0, 10_000)
    for n, x in lat.items():
        for _ in range(2000):
            g.rad_lat_wgs84_array(x)  # warm-up; the first call starts the pool

    workers = os.environ.get("TARVIX_NUM_THREADS", "all")
    print(f"workers: {workers}, cores usable: {len(os.sched_getaffinity(0))}, "
          f"load: {os.getloadavg()[0]:.1f}")
    element_ns = args.element_ns
    if element_ns is None:
        element_ns = timed_calls(lambda: g.rad_lat_wgs84_array(big), 5, 200) * 1000 / big.size
    print(f"element time used: {element_ns:.1f} ns (rad_lat_wgs84)")

    hypot = timed_calls(lambda: math.hypot(3.0, 4.0), 5, args.calls)
    scalar = timed_calls(lambda: g.rad_lat_wgs84_scalar(10.0), 5, args.calls)
    empty = timed_calls(lambda: np.empty(1), 5, args.calls)
    one = timed_calls(lambda: g.rad_lat_wgs84_array(lat[1]), 5, args.calls)
    print(f"{'math.hypot':<36} {hypot:8.3f} us")
    print(f"{'rad_lat_wgs84_scalar':<36} {scalar:8.3f} us   ratio to hypot {scalar / hypot:5.2f}")
    print(f"{'numpy.empty(1)':<36} {empty:8.3f} us")
    print(f"{'1-element array call':<36} {one:8.3f} us   above empty(1) {one - empty:6.3f} us")

    # The fixed part of an array call, whatever its length: a 1-element call less one element.
    fixed = one - element_ns / 1000.0
    print(f"\n{'n':>6} {'own us':>8} {'back to back':>13} {'over':>7} {'after 1 s idle':>15} "
          f"{'over':>7} {'numpy 2*x+1 after idle':>23}")
    for n in SIZES:
        own = fixed + n * element_ns / 1000.0
        call = lambda x=lat[n]: g.rad_lat_wgs84_array(x)
        b2b = timed_calls(call, 5, max(200, args.calls // max(1, n // 10)))
        idle = statistics.median(after_idle(call, args.sleeps))
        # What any first touch after a sleep costs here (cold caches, a core leaving idle).
        floor = statistics.median(after_idle(lambda x=lat[n]: 2.0 * x + 1.0, args.sleeps))
        print(f"{n:6d} {own:8.2f} {b2b:13.2f} {b2b - own:7.2f} {idle:15.2f} {idle - own:7.2f} "
              f"{floor:23.2f}")

    cpu, wall = cpu_ratio_of_loop(lambda: g.rad_lat_wgs84_array(lat[100]))
    print(f"\nloop of 100-element calls: {cpu:.2f} us CPU, {wall:.2f} us wall per call "
          f"(compare the CPU figure with a TARVIX_NUM_THREADS=1 run)")


if __name__ == "__main__":
    main()
