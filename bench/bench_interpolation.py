"""Throughput of the interpolation functions against NumPy, at one worker, on 2 cores and on all
cores (one child process per setting; medians of repeated runs).

    python bench/bench_interpolation.py [--repeat R]

- interpolate_columns: 10^5 columns of 60 levels to 30 target levels, against a numpy.interp loop
  over the columns and a vectorised searchsorted on the flattened, offset columns.
- temp_extrapolate_array, geo_height_extrapolate_array: 10^7 elements, against the same formulas
  as NumPy expressions.
- pressure_at_hybrid_levels_array: 137 levels by 10^5 surface pressures, against the NumPy outer
  expression and against x.copy() of an array of the same size (the memory bound).
- delta_pressure_1d: a column of 10^6 levels, against two NumPy formulations.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

from tarvix_native._tarvix_native import interpolation as I

R_DRY, G_INV, LAPSE, ALPHA, SIXTH = 287.04, 0.10197671667604852, 0.0065, 0.19026407890550429, 1 / 6


def median_time(call, repeat):
    call()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# --- NumPy formulations -------------------------------------------------------------


def numpy_temp(t_bot, lev, p_sfc, ps, phi):
    t_surf = ((ps / p_sfc - 1.0) * ALPHA + 1.0) * t_bot
    z = G_INV * phi
    t_sea = LAPSE * z + t_surf
    t_cap = np.where(t_sea < 298.0, t_sea, 298.0)
    blend = (t_cap * (z - 2000.0) + t_sea * (2500.0 - z)) * 0.002
    t_eff = np.where((z >= 2000.0) & (z <= 2500.0), blend, np.where(z > 2500.0, t_cap, np.nan))
    log_r = np.log(lev / ps)
    high = np.where(t_eff >= t_surf, log_r * (((t_eff - t_surf) * R_DRY) / phi), 0.0)
    expo = np.where(z < 2000.0, log_r * ALPHA, high)
    return t_surf * (((1.0 + expo) + (0.5 * expo) * expo) + ((expo * SIXTH) * expo) * expo)


def numpy_height(t_bot, lev, p_sfc, ps, phi):
    log_r = np.log(lev / ps)
    t_surf = ((ps / p_sfc - 1.0) * ALPHA + 1.0) * t_bot
    z = G_INV * phi
    t_sea = LAPSE * z + t_surf
    warm = t_sea > 290.5
    alpha = np.where(warm & (t_surf <= 290.5), (290.5 - t_surf) * (R_DRY / phi), ALPHA)
    alpha = np.where(warm & (t_surf > 290.5), 0.0, alpha)
    t_mean = np.where(warm & (t_surf > 290.5), (t_surf + 290.5) * 0.5, t_surf)
    t_mean = np.where(t_mean < 255.0, (t_mean + 255.0) * 0.5, t_mean)
    expo = alpha * log_r
    return z - (((R_DRY * t_mean) * G_INV) * log_r) * ((0.5 * expo + 1.0) + (SIXTH * expo) * expo)


def numpy_hybrid(hya, hyb, psfc, p0):
    return (np.outer(hyb, psfc) + (hya * p0)[:, None]).ravel()


def numpy_delta_nonzero(p, psfc):
    q = p[::-1] if len(p) >= 2 and p[0] > p[-1] else p
    top = np.nanmin(q)
    below = np.flatnonzero(q <= psfc)
    return _numpy_thickness(p, q, psfc, top, below[-1] if below.size else 0)


def numpy_delta_argmax(p, psfc):
    q = p[::-1] if len(p) >= 2 and p[0] > p[-1] else p
    top = np.fmin.reduce(q)
    above = (q <= psfc)[::-1]
    f = len(q) - 1 - int(np.argmax(above)) if above.any() else 0
    return _numpy_thickness(p, q, psfc, top, f)


def _numpy_thickness(p, q, psfc, top, f):
    dp = np.zeros_like(q)
    if f == 0:
        dp[0] = psfc - top
    else:
        dp[0] = (q[0] + q[1]) * 0.5 - top
        dp[1:f] = (q[2 : f + 1] - q[: f - 1]) * 0.5
        dp[f] = psfc + (q[f] + q[f - 1]) * -0.5
    return dp if q is p else dp[::-1].copy()


def numpy_interp_loop(xp, data, new, nlev, ncols):
    x, y = xp.reshape(ncols, nlev), data.reshape(ncols, nlev)
    out = np.empty((ncols, len(new)))
    for c in range(ncols):
        out[c] = np.interp(new, x[c], y[c], left=np.nan, right=np.nan)
    return out.ravel()


def numpy_interp_searchsorted(xp, data, new, nlev, ncols):
    x, y = xp.reshape(ncols, nlev), data.reshape(ncols, nlev)
    # Shift each column past the one before, so that one sorted search serves every column.
    span = np.max(x[:, -1] - x[:, 0]) + 1.0
    shift = (np.arange(ncols) * span)[:, None]
    flat = (x - x[:, :1] + shift).ravel()
    targets = new[None, :] - x[:, :1] + shift
    hi = np.searchsorted(flat, targets.ravel()).reshape(ncols, -1)
    base = (np.arange(ncols) * nlev)[:, None]
    hi = np.clip(hi, base + 1, base + nlev - 1)
    lo = hi - 1
    xf, yf = xp, data
    t = (new[None, :] - xf[lo]) / (xf[hi] - xf[lo])
    out = yf[lo] + (yf[hi] - yf[lo]) * t
    out[(new[None, :] < x[:, :1]) | (new[None, :] > x[:, -1:])] = np.nan
    return out.ravel()


# --- one setting ---------------------------------------------------------------------


def measure(repeat):
    rng = np.random.default_rng(7)
    res = {}

    ncols, nlev = 100_000, 60
    xp = np.sort(rng.uniform(1.0, 1000.0, (ncols, nlev)), axis=1).ravel()
    data = rng.normal(size=ncols * nlev)
    new = np.linspace(50.0, 1000.0, 30)
    cols = (xp, data, new, nlev, ncols)
    res["interpolate_columns"] = median_time(lambda: I.interpolate_columns(*cols), repeat)
    res["numpy interp loop"] = median_time(lambda: numpy_interp_loop(*cols), max(1, repeat // 3))
    res["numpy searchsorted"] = median_time(lambda: numpy_interp_searchsorted(*cols), repeat)

    n = 10_000_000
    ps = rng.uniform(60000.0, 103000.0, n)
    ext = (rng.uniform(230.0, 310.0, n), 95000.0, ps * rng.uniform(0.95, 1.0, n), ps,
           rng.uniform(0.0, 40000.0, n))  # fmt: skip
    with np.errstate(all="ignore"):
        res["temp_extrapolate_array"] = median_time(lambda: I.temp_extrapolate_array(*ext), repeat)
        res["numpy temp"] = median_time(lambda: numpy_temp(*ext), repeat)
        res["geo_height_extrapolate_array"] = median_time(
            lambda: I.geo_height_extrapolate_array(*ext), repeat)
        res["numpy height"] = median_time(lambda: numpy_height(*ext), repeat)
    del ext, ps

    hyb = (rng.uniform(0.0, 0.1, 137), rng.uniform(0.0, 1.0, 137),
           rng.uniform(50000.0, 105000.0, 100_000), 100000.0)  # fmt: skip
    res["pressure_at_hybrid_levels_array"] = median_time(
        lambda: I.pressure_at_hybrid_levels_array(*hyb), repeat)
    res["numpy hybrid"] = median_time(lambda: numpy_hybrid(*hyb), repeat)
    same_size = np.ones(137 * 100_000)
    res["x.copy() same size"] = median_time(same_size.copy, repeat)
    del same_size

    p = np.sort(rng.uniform(1.0, 1000.0, 1_000_000))
    res["delta_pressure_1d"] = median_time(lambda: I.delta_pressure_1d(p, 990.0), repeat * 3)
    res["numpy delta nonzero"] = median_time(lambda: numpy_delta_nonzero(p, 990.0), repeat * 3)
    res["numpy delta argmax"] = median_time(lambda: numpy_delta_argmax(p, 990.0), repeat * 3)
    q = p[::-1].copy()
    res["delta_pressure_1d surface first"] = median_time(
        lambda: I.delta_pressure_1d(q, 990.0), repeat * 3)
    res["numpy delta surface first"] = min(
        median_time(lambda: numpy_delta_nonzero(q, 990.0), repeat * 3),
        median_time(lambda: numpy_delta_argmax(q, 990.0), repeat * 3))
    return res


SETTINGS = [
    ("1 worker", {"TARVIX_NUM_THREADS": "1"}, []),
    ("2 cores", {"TARVIX_NUM_THREADS": "2"}, ["taskset", "-c", "0,1"]),
    ("all cores", {}, []),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.repeat)))
        return

    base = {k: v for k, v in os.environ.items() if k not in ("TARVIX_NUM_THREADS", "TARVIX_NUM_CPUS")}
    # No BLAS call is timed; its idle threads only compete for the two cores.
    base["OPENBLAS_NUM_THREADS"] = "1"
    results = {}
    for label, extra, prefix in SETTINGS:
        command = prefix + [sys.executable, __file__, "--child", "--repeat", str(args.repeat)]
        out = subprocess.run(command, env={**base, **extra}, check=True, capture_output=True,
                             text=True).stdout  # fmt: skip
        results[label] = json.loads(out)

    ms = lambda s: f"{s * 1e3:9.2f}"  # noqa: E731
    one = results["1 worker"]
    print(f"median of {args.repeat} runs; times in ms; 'all cores' = {os.cpu_count()} workers")
    print(f"{'function':<34} {'setting':<10} {'tarvix':>9} {'NumPy best':>10} {'vs NumPy':>9} "
          f"{'vs 1 worker':>11}")  # fmt: skip
    rows = [
        ("interpolate_columns", ["numpy interp loop", "numpy searchsorted"]),
        ("temp_extrapolate_array", ["numpy temp"]),
        ("geo_height_extrapolate_array", ["numpy height"]),
        ("pressure_at_hybrid_levels_array", ["numpy hybrid"]),
        ("delta_pressure_1d", ["numpy delta nonzero", "numpy delta argmax"]),
        ("delta_pressure_1d surface first", ["numpy delta surface first"]),
    ]
    for name, baselines in rows:
        for label, r in results.items():
            t, tn = r[name], min(r[b] for b in baselines)
            print(f"{name:<34} {label:<10} {ms(t)} {ms(tn):>10} {tn / t:9.2f} {one[name] / t:11.2f}")
    print()
    print("NumPy baselines (ms, 1-worker run):", ", ".join(
        f"{b} {one[b] * 1e3:.1f}" for _, bs in rows for b in bs))  # fmt: skip
    for label, r in results.items():
        per_byte = r["pressure_at_hybrid_levels_array"] / r["x.copy() same size"]
        print(f"pressure_at_hybrid_levels_array / x.copy() of the same size, {label}: {per_byte:.2f}")


if __name__ == "__main__":
    main()
