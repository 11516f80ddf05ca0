"""Throughput of the meteorology array functions on 10^7 elements (daylight: 365 days by 27 400
latitudes) at one worker, on 2 cores and on all cores, against the same formula written as a
NumPy expression. Each setting runs in its own child process, since the pool reads its worker
count once.

    python bench/bench_meteorology.py [--n N] [--repeat R]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

from tarvix_native._tarvix_native import meteorology as mt

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from oracle_meteorology import ES_TABLE, STANDARD  # noqa: E402

ES = np.array(ES_TABLE)
DAYS, LATS = 365, 27_400


def numpy_relhum(t, w, p):
    x = np.minimum(np.maximum(t, 173.16), 375.16)
    k = np.minimum((x - 173.16).astype(np.int64), 202)
    t0 = k + 173.16
    es = (ES[k] * ((t0 + 1.0) - x) + ES[k + 1] * (x - t0)) * 0.1
    r = ((w * (p - 0.378 * es)) / (es * 0.622)) * 100.0
    return np.where(r > 0.0001, r, 0.0001)


def numpy_relhum_water(t, w, p):
    tc = t - 273.15
    e = np.exp((tc * 17.269) / (t - 35.86)) * 6.1128
    return (w / ((0.622 * e) / (p * 0.01 - 0.378 * e))) * 100.0


def numpy_dewtemp(tk, rh):
    b = ((tk - 273.0) * -0.57 + 597.3) / 0.11024844720496894
    return (tk * b) / (b - np.log(rh * 0.01) * tk)


def numpy_heat_index(t, rh):
    c = STANDARD
    s = ((0.094 * rh + ((t - 68.0) * 1.2 + 61.0)) + t) * 0.5
    hi = c[0] + c[1] * t
    hi = c[2] * rh + hi
    hi = c[3] * t * rh + hi
    hi = c[4] * t * t + hi
    hi = c[5] * rh * rh + hi
    hi = c[6] * t * t * rh + hi
    hi = c[7] * t * rh * rh + hi
    hi = hi + c[8] * t * t * rh * rh
    dry = (t >= 80.0) & (t <= 112.0) & (rh <= 13.0)
    with np.errstate(invalid="ignore"):  # the square root outside the dry range is not used
        root = np.sqrt((17.0 - np.abs(t - 95.0)) / 17.0)
    hi = np.where(dry, hi + root * ((13.0 - rh) * -0.25), hi)
    humid = (t >= 80.0) & (t <= 87.0) & (rh > 85.0)
    hi = np.where(humid, hi + ((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0), hi)
    return np.where(40.0 > t, t, np.where(79.0 > s, s, hi))


def numpy_svp(t):
    c = ((t - 32.0) * 5.0) / 9.0
    with np.errstate(invalid="ignore"):
        return np.where(c > 0.0, np.exp((17.27 * c) / (c + 237.3)) * 0.6108, np.nan)


def numpy_daylight(jday, lat):
    tan_decl = np.tan(np.sin(jday * 0.01721420632103996 - 1.39) * 0.409)
    c = tan_decl[:, None] * -np.tan(lat * 0.017453292519943295)[None, :]
    return (np.arccos(np.clip(c, -1.0, 1.0)) * 7.639437268410976).ravel()


def times_of(call, repeat):
    call()  # warm-up: the pool, the first page faults
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def cases(n):
    rng = np.random.default_rng(7)
    t = rng.uniform(200.0, 330.0, n)
    w = rng.uniform(0.0, 0.03, n)
    p = rng.uniform(5e4, 1.05e5, n)
    rh = rng.uniform(1.0, 100.0, n)
    tf = rng.uniform(30.0, 120.0, n)
    kpa = p / 1e3
    jday = np.arange(1.0, DAYS + 1.0)
    lat = np.linspace(-89.0, 89.0, LATS)
    return {
        "relhum_array": (lambda: mt.relhum_array(t, w, p), lambda: numpy_relhum(t, w, p)),
        "relhum_water_array": (lambda: mt.relhum_water_array(t, w, p),
                               lambda: numpy_relhum_water(t, w, p)),
        "dewtemp_array": (lambda: mt.dewtemp_array(t, rh), lambda: numpy_dewtemp(t, rh)),
        "heat_index_array": (lambda: mt.heat_index_array(tf, rh, False),
                             lambda: numpy_heat_index(tf, rh)),
        "saturation_vapor_pressure_array": (lambda: mt.saturation_vapor_pressure_array(tf),
                                            lambda: numpy_svp(tf)),
        "max_daylight_grid": (lambda: mt.max_daylight_grid(jday, lat),
                              lambda: numpy_daylight(jday, lat)),
        "psychrometric_constant_array": (lambda: mt.psychrometric_constant_array(kpa),
                                         lambda: kpa.copy()),
    }  # fmt: skip


def measure(n, repeat, with_numpy):
    out = {}
    for name, (ours, theirs) in cases(n).items():
        out[name] = {"tarvix": times_of(ours, repeat)}
        if with_numpy:
            out[name]["numpy"] = times_of(theirs, repeat)
    return out


SETTINGS = [
    ("1 worker", {"TARVIX_NUM_THREADS": "1"}, []),
    ("2 cores", {"TARVIX_NUM_THREADS": "2"}, ["taskset", "-c", "0,1"]),
    ("all cores", {"TARVIX_NUM_THREADS": "0"}, []),
]


def run_child(n, repeat, env, prefix, with_numpy):
    command = prefix + [sys.executable, __file__, "--child", "--n", str(n),
                        "--repeat", str(repeat)] + (["--numpy"] if with_numpy else [])  # fmt: skip
    # NumPy's BLAS threads would spin beside the workers; nothing here calls BLAS.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", **env)
    proc = subprocess.run(command, env=env, check=True, capture_output=True, text=True)
    return json.loads(proc.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=3, help="timings per child process")
    parser.add_argument("--rounds", type=int, default=3, help="child processes per setting")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--numpy", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.n, args.repeat, args.numpy)))
        return

    # The settings take turns, round after round, so that a change in the load of the machine
    # falls on all of them. NumPy runs in one thread whatever the setting: it is timed beside
    # one worker.
    samples = {}
    for _ in range(args.rounds):
        for label, env, prefix in SETTINGS:
            child = run_child(args.n, args.repeat, env, prefix, label == "1 worker")
            for name, times in child.items():
                for kind, values in times.items():
                    samples.setdefault((label, name, kind), []).extend(values)
    med = {key: statistics.median(values) for key, values in samples.items()}
    cores = os.sysconf("SC_NPROCESSORS_ONLN")
    print(f"n = {args.n} (daylight {DAYS} x {LATS}), {cores} cores, median of "
          f"{args.rounds} x {args.repeat} runs, ms; the NumPy column of "
          "psychrometric_constant_array is x.copy()")  # fmt: skip
    print(f"{'function':<32} {'NumPy':>8} {'1 worker':>9} {'2 cores':>8} {'all':>8} "
          f"{'vs NumPy':>9} {'2c/1w':>6} {'all/1w':>7}")  # fmt: skip
    for name in cases(0):
        tn = med[("1 worker", name, "numpy")]
        t1, t2, ta = (med[(label, name, "tarvix")] for label, _, _ in SETTINGS)
        print(f"{name:<32} {tn * 1e3:8.1f} {t1 * 1e3:9.1f} {t2 * 1e3:8.1f} {ta * 1e3:8.1f} "
              f"{tn / t1:9.2f} {t1 / t2:6.2f} {t1 / ta:7.2f}")  # fmt: skip


if __name__ == "__main__":
    main()
