"""Peak resident memory of one large call against the size of its result: a call should need no
temporaries beyond its result. One child process per function, so each peak is its own.

    python bench/bench_peak_memory.py
"""

import resource
import subprocess
import sys

import numpy as np

N = 10_000_000


def calls(x):
    from tarvix_native import gradient, interpolation, meteorology

    return {
        "rad_lat_wgs84_array": lambda: gradient.rad_lat_wgs84_array(x),
        "arc_lon_wgs84_array": lambda: gradient.arc_lon_wgs84_array(x, x),
        "relhum_array": lambda: meteorology.relhum_array(x, x, x),
        "dewtemp_array": lambda: meteorology.dewtemp_array(x, x),
        "heat_index_array": lambda: meteorology.heat_index_array(x, x, False),
        "saturation_vapor_pressure_array": lambda: meteorology.saturation_vapor_pressure_array(x),
        "psychrometric_constant_array": lambda: meteorology.psychrometric_constant_array(x),
        "temp_extrapolate_array": lambda: interpolation.temp_extrapolate_array(x, 1.0, x, x, x),
        "max_daylight_grid": lambda: meteorology.max_daylight_grid(x[:365].copy(),
                                                                   x[:27400].copy()),
        "pressure_at_hybrid_levels_array": lambda: interpolation.pressure_at_hybrid_levels_array(
            x[:100].copy(), x[:100].copy(), x[:100_000].copy(), 1.0),
        "delta_pressure_1d": lambda: interpolation.delta_pressure_1d(x, 0.5),
        "interpolate_columns": lambda: interpolation.interpolate_columns(
            x, x, x[:30].copy(), 60, N // 60),
    }


def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def child(name):
    x = np.linspace(0.1, 0.9, N)
    from tarvix_native import gradient

    gradient.rad_lat_wgs84_array(np.zeros(200_000))  # the pool and NumPy's table, outside
    before = peak()
    result = calls(x)[name]()
    rise = peak() - before
    print(f"{name:34s} {result.nbytes / 1e6:9.1f} {rise / 1e6:9.1f} {rise / result.nbytes:7.3f}")


def main():
    if len(sys.argv) == 2:
        child(sys.argv[1])
        return
    print(f"{'function':34s} {'result MB':>9s} {'peak+ MB':>9s} {'ratio':>7s}")
    for name in calls(None):
        subprocess.run([sys.executable, __file__, name], check=True)


if __name__ == "__main__":
    main()
