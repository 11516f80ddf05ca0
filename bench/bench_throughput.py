"""Throughput of the gradient array functions on 10^7 latitudes: the default worker count against
one worker (in a child process) and against the same series written as a NumPy expression.

    python bench/bench_throughput.py [--n N] [--repeat R]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

from tarvix_native._tarvix_native import gradient as g

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from oracle_wgs84 import ARC_SERIES, RADIUS_SERIES  # noqa: E402

K = 0.017453292519943295


def numpy_radius(x):
    """The radius series as a plain NumPy expression (Horner in x^2, highest power first)."""
    x2 = x * x
    acc = np.full_like(x, RADIUS_SERIES[-1])
    for c in reversed(RADIUS_SERIES[:-1]):
        acc *= x2
        acc += c
    return acc


def numpy_parallel_arc(lon, lat):
    return np.cos(lat * K) * numpy_radius(lat) * lon * K


def best_of(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def measure(n, repeat):
    rng = np.random.default_rng(7)
    lat = rng.uniform(-90.0, 90.0, n)
    lon = rng.uniform(-180.0, 180.0, n)
    g.rad_lat_wgs84_array(lat[:1000])
    return {
        "rad_lat_wgs84_array": best_of(lambda: g.rad_lat_wgs84_array(lat), repeat),
        "arc_lon_wgs84_array": best_of(lambda: g.arc_lon_wgs84_array(lon, lat), repeat),
        "numpy rad": best_of(lambda: numpy_radius(lat), repeat),
        "numpy arc_lon": best_of(lambda: numpy_parallel_arc(lon, lat), repeat),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.n, args.repeat)))
        return

    default = measure(args.n, args.repeat)
    env = dict(os.environ, TARVIX_NUM_THREADS="1")
    single = json.loads(subprocess.run(
        [sys.executable, __file__, "--child", "--n", str(args.n), "--repeat", str(args.repeat)],
        env=env, check=True, capture_output=True, text=True).stdout)
    workers = os.environ.get("TARVIX_NUM_THREADS") or os.sysconf("SC_NPROCESSORS_ONLN")
    print(f"n = {args.n}, default workers = {workers}, median of {args.repeat} runs (ms)")
    print(f"{'function':<22} {'default':>9} {'1 worker':>9} {'NumPy':>9} "
          f"{'speed-up':>9} {'vs NumPy':>9} {'efficiency':>10}")
    for name, numpy_name in [("rad_lat_wgs84_array", "numpy rad"),
                             ("arc_lon_wgs84_array", "numpy arc_lon")]:
        t, t1, tn = default[name], single[name], default[numpy_name]
        speedup = t1 / t
        print(f"{name:<22} {t * 1e3:9.1f} {t1 * 1e3:9.1f} {tn * 1e3:9.1f} {speedup:9.2f} "
              f"{tn / t:9.2f} {speedup / float(workers):10.2f}")


if __name__ == "__main__":
    main()
