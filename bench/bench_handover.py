"""Hand-over cost of the worker pool: a 2-element array call (handed to the workers) and a
1-element call (evaluated in the calling thread), against math.hypot in the same run.

    python bench/bench_handover.py [--repeat N]

Prints median and 99th percentile in microseconds, for calls back to back and for calls made
after the pool has slept for a second.
"""

import argparse
import math
import statistics
import time

import numpy as np

from tarvix_native._tarvix_native import gradient as g


def timed(call, count):
    samples = []
    clock = time.perf_counter_ns
    for _ in range(count):
        start = clock()
        call()
        samples.append(clock() - start)
    return samples


def summary(samples):
    ordered = sorted(samples)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    return statistics.median(ordered) / 1000.0, p99 / 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=20000)
    parser.add_argument("--sleeps", type=int, default=20, help="after-sleep samples")
    args = parser.parse_args()

    two, one = np.array([10.0, 20.0]), np.array([10.0])
    cases = {
        "math.hypot(3.0, 4.0)": lambda: math.hypot(3.0, 4.0),
        "rad_lat_wgs84_scalar": lambda: g.rad_lat_wgs84_scalar(10.0),
        "numpy.empty(1)": lambda: np.empty(1),
        "rad_lat_wgs84_array, 1 element (no hand-over)": lambda: g.rad_lat_wgs84_array(one),
        "rad_lat_wgs84_array, 2 elements (hand-over)": lambda: g.rad_lat_wgs84_array(two),
    }
    for call in cases.values():
        timed(call, 1000)  # warm-up; creates the pool

    print(f"{'back to back':<48} {'median us':>10} {'p99 us':>10}")
    for name, call in cases.items():
        median, p99 = summary(timed(call, args.repeat))
        print(f"{name:<48} {median:10.2f} {p99:10.2f}")

    after_sleep = []
    for _ in range(args.sleeps):
        time.sleep(1.0)
        after_sleep += timed(cases["rad_lat_wgs84_array, 2 elements (hand-over)"], 1)
    median, p99 = summary(after_sleep)
    print(f"{'2 elements after 1 s of sleep':<48} {median:10.2f} {p99:10.2f}")


if __name__ == "__main__":
    main()
