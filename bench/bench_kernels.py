"""Throughput of the vectorised element loops on 10^7 elements (the hybrid grid: 137 levels by
73 000 surface pressures) at one worker, on 2 cores and on all cores, against the straightforward
NumPy expression and, where Numba is installed, an @njit loop at one thread and a prange loop at
two. Builds given with --build are timed side by side in the same rounds, so that a change in the
load of the machine falls on all of them.

    python bench/bench_kernels.py [--build LABEL=DIR ...] [--n N] [--repeat R] [--rounds K]

DIR holds a tarvix_native package (e.g. a copy of an installed one); without --build the
installed package is timed.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LEVELS = 137


def numpy_cases(n):
    import numpy as np

    sys.path.insert(0, os.path.join(HERE, "..", "tests"))
    from oracle_wgs84 import ARC_SERIES, DEG, RADIUS_SERIES
    from bench_meteorology import numpy_heat_index, numpy_relhum

    def powers(x):
        sq = [x]
        for _ in range(5):
            sq.append(sq[-1] * sq[-1])
        p = {}
        for m in range(2, 49, 2):
            bits = [sq[k] for k in range(6) if m >> k & 1]
            acc = bits[0]
            for b in bits[1:]:
                acc = acc * b
            p[m] = acc
        return p

    def radius(x):
        p = powers(x)
        acc = RADIUS_SERIES[24] * p[48]
        for m in range(46, 0, -2):
            acc = RADIUS_SERIES[m // 2] * p[m] + acc
        return acc + RADIUS_SERIES[0]

    def arc(x):
        p = powers(x)
        acc = ARC_SERIES[1] * p[2] + ARC_SERIES[0]
        for m in range(4, 49, 2):
            acc = ARC_SERIES[m // 2] * p[m] + acc
        return acc * x

    def arc_lon(lon, x):
        return ((np.cos(x * DEG) * radius(x)) * lon) * DEG

    def hybrid(hya, hyb, psfc, p0):
        return ((hyb[:, None] * psfc[None, :]) + (hya * p0)[:, None]).ravel()

    return {
        "rad_lat_wgs84_array": radius,
        "arc_lat_wgs84_array": arc,
        "arc_lon_wgs84_array": arc_lon,
        "heat_index_array": lambda t, rh, _alternate: numpy_heat_index(t, rh),
        "relhum_array": numpy_relhum,
        "pressure_at_hybrid_levels_array": hybrid,
        "psychrometric_constant_array": lambda p: p * 0.00066474,
    }


def numba_cases():
    """The gradient series as Numba loops, every operation in the native order."""
    try:
        import numba
    except ImportError:
        return {}
    import numpy as np

    sys.path.insert(0, os.path.join(HERE, "..", "tests"))
    from oracle_wgs84 import ARC_SERIES, DEG, RADIUS_SERIES

    lines = ["p2 = x * x", "p4 = p2 * p2", "p8 = p4 * p4", "p16 = p8 * p8", "p32 = p16 * p16"]
    for m in range(6, 49, 2):
        if m not in (8, 16, 32):
            high = 1 << (m.bit_length() - 1)
            lines.append(f"p{m} = p{m - high} * p{high}")
    rad = [f"acc = {RADIUS_SERIES[24]!r} * p48"]
    rad += [f"acc = {RADIUS_SERIES[m // 2]!r} * p{m} + acc" for m in range(46, 0, -2)]
    rad += [f"r = acc + {RADIUS_SERIES[0]!r}"]
    arc = [f"acc = {ARC_SERIES[1]!r} * p2 + {ARC_SERIES[0]!r}"]
    arc += [f"acc = {ARC_SERIES[m // 2]!r} * p{m} + acc" for m in range(4, 49, 2)]
    arc += ["r = acc * x"]
    bodies = {
        "rad_lat_wgs84_array": (["lat"], lines + rad),
        "arc_lat_wgs84_array": (["lat"], lines + arc),
        "arc_lon_wgs84_array": (["lon", "lat"], lines + rad + [
            f"r = ((math.cos(x * {DEG!r}) * r) * lon[i]) * {DEG!r}"]),
    }  # fmt: skip
    out = {}
    for name, (params, body) in bodies.items():
        for kind, loop in (("njit", "range"), ("prange", "numba.prange")):
            source = [f"def f({', '.join(params)}):", "    out = np.empty(lat.size)",
                      f"    for i in {loop}(lat.size):", "        x = lat[i]"]  # fmt: skip
            source += ["        " + line for line in body] + ["        out[i] = r", "    return out"]
            scope = {"np": np, "numba": numba, "math": __import__("math")}
            exec("\n".join(source), scope)
            out[(name, kind)] = numba.njit(parallel=kind == "prange", fastmath=False)(scope["f"])
    return out


def arguments(n):
    import numpy as np

    rng = np.random.default_rng(11)
    lat = rng.uniform(-90.0, 90.0, n)
    lon = rng.uniform(-180.0, 180.0, n)
    # Mixed data: every branch of the heat index is taken, in no order a predictor can learn.
    tf = rng.uniform(30.0, 120.0, n)
    rh = rng.uniform(0.0, 100.0, n)
    t = rng.uniform(200.0, 330.0, n)
    w = rng.uniform(0.0, 0.03, n)
    p = rng.uniform(5e4, 1.05e5, n)
    hya = rng.uniform(0.0, 0.1, LEVELS)
    hyb = rng.uniform(0.0, 1.0, LEVELS)
    psfc = rng.uniform(5e4, 1.05e5, max(1, n // LEVELS))
    return {
        "rad_lat_wgs84_array": ("gradient", (lat,)),
        "arc_lat_wgs84_array": ("gradient", (lat,)),
        "arc_lon_wgs84_array": ("gradient", (lon, lat)),
        "heat_index_array": ("meteorology", (tf, rh, False)),
        "relhum_array": ("meteorology", (t, w, p)),
        "pressure_at_hybrid_levels_array": ("interpolation", (hya, hyb, psfc, 1e5)),
        "psychrometric_constant_array": ("meteorology", (p / 1e3,)),
    }


def times_of(call, repeat):
    call()  # warm-up: the pool, the first page faults, a JIT compilation
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def child(args):
    from tarvix_native import _tarvix_native as native

    out = {}
    for name, (module, a) in arguments(args.n).items():
        f = getattr(getattr(native, module), name)
        out[f"{name}|tarvix"] = times_of(lambda: f(*a), args.repeat)
        if args.peers:
            g = numpy_cases(args.n)[name]
            out[f"{name}|numpy"] = times_of(lambda: g(*a), args.repeat)
    if args.peers:
        import numba

        numba.set_num_threads(min(2, numba.config.NUMBA_NUM_THREADS))
        for (name, kind), g in numba_cases().items():
            a = arguments(args.n)[name][1]
            if kind == "njit" or args.label == "2 cores":
                out[f"{name}|numba {kind}"] = times_of(lambda: g(*a), args.repeat)
    print(json.dumps(out))


SETTINGS = [
    ("1 worker", {"TARVIX_NUM_THREADS": "1"}, []),
    ("2 cores", {"TARVIX_NUM_THREADS": "2"}, ["taskset", "-c", "0,1"]),
    ("all cores", {"TARVIX_NUM_THREADS": "0"}, []),
]


def run_child(args, build, label, env, prefix, peers):
    command = prefix + [sys.executable, __file__, "--child", "--n", str(args.n), "--repeat",
                        str(args.repeat), "--label", label] + (["--peers"] if peers else [])  # fmt: skip
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", **env)
    if build:
        env["PYTHONPATH"] = build + os.pathsep + env.get("PYTHONPATH", "")
    proc = subprocess.run(command, env=env, check=True, capture_output=True, text=True)
    return json.loads(proc.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", default=[], help="LABEL=DIR")
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=3, help="timings per child process")
    parser.add_argument("--rounds", type=int, default=3, help="child processes per setting")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--peers", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--label", default="", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    builds = [tuple(b.split("=", 1)) for b in args.build] or [("tarvix", "")]
    samples = {}
    for _ in range(args.rounds):
        for label, env, prefix in SETTINGS:
            for i, (build, path) in enumerate(builds):
                # Peers run beside the first build at one worker and at 2 cores.
                peers = i == 0 and label != "all cores"
                for key, values in run_child(args, path, label, env, prefix, peers).items():
                    name, kind = key.split("|")
                    kind = build if kind == "tarvix" else kind
                    samples.setdefault((name, kind, label), []).extend(values)
    med = {key: statistics.median(values) for key, values in samples.items()}
    print(f"n = {args.n} (hybrid {LEVELS} levels), {os.cpu_count()} cores, load "
          f"{os.getloadavg()[0]:.1f}, median of {args.rounds} x {args.repeat} runs, ns/element")  # fmt: skip
    print(f"{'function':<32} {'what':<14} {'1 worker':>9} {'2 cores':>8} {'all':>8} "
          f"{'2c/1w':>6} {'all/1w':>7} {'numpy/1w':>9}")  # fmt: skip
    for name in arguments(0):
        kinds = [b for b, _ in builds] + ["numpy", "numba njit", "numba prange"]
        for kind in kinds:
            row = [med.get((name, kind, label)) for label, _, _ in SETTINGS]
            if not any(row):
                continue
            numpy_1 = med.get((name, "numpy", "1 worker"))
            cells = [f"{t / args.n * 1e9:9.2f}" if t else f"{'':>9}" for t in row]
            ratios = [f"{row[0] / row[1]:6.2f}" if row[0] and row[1] else f"{'':>6}",
                      f"{row[0] / row[2]:7.2f}" if row[0] and row[2] else f"{'':>7}",
                      f"{numpy_1 / row[0]:9.2f}" if numpy_1 and row[0] else f"{'':>9}"]  # fmt: skip
            print(f"{name:<32} {kind:<14} {' '.join(cells)} {' '.join(ratios)}")


if __name__ == "__main__":
    main()
