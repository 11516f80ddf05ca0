"""A short real computation across the three submodules.

A synthetic sounding: relative humidity, dew point and the surface heat index; many such columns
interpolated to standard pressure levels; the length of a degree of longitude; and a picture of
the maximum daylight over the year and the latitudes (when matplotlib is installed).

    python examples/demo.py [--picture daylight.png]
"""

import argparse

import numpy as np

from tarvix_native import gradient, interpolation, meteorology

LEVELS_PA = np.array([100000.0, 92500.0, 85000.0, 70000.0, 60000.0, 50000.0, 40000.0,
                      30000.0, 25000.0, 20000.0, 15000.0, 10000.0])
STANDARD_PA = np.array([100000.0, 92500.0, 85000.0, 70000.0, 50000.0, 30000.0])


def sounding(surface_temp_k, levels_pa):
    """Temperature (K) and mixing ratio (kg/kg) of a simple atmosphere on pressure levels."""
    # Temperature falls with height as a dry adiabat would, down to a 210 K stratosphere.
    temp = np.maximum(surface_temp_k * (levels_pa / levels_pa[0]) ** 0.19, 210.0)
    mixing = 0.012 * (levels_pa / levels_pa[0]) ** 3.5
    return temp, mixing


def print_sounding(levels_pa, temp, mixing):
    rh = meteorology.relhum_array(temp, mixing, levels_pa)
    dew = meteorology.dewtemp_array(temp, rh)
    print("Synthetic sounding")
    print(f"{'p [hPa]':>8} {'T [K]':>8} {'w [g/kg]':>9} {'RH [%]':>8} {'Td [K]':>8}")
    for row in zip(levels_pa / 100.0, temp, mixing * 1000.0, rh, dew):
        print(f"{row[0]:8.0f} {row[1]:8.2f} {row[2]:9.3f} {row[3]:8.1f} {row[4]:8.2f}")
    surface_f = (temp[0] - 273.15) * 9.0 / 5.0 + 32.0
    feels = meteorology.heat_index_scalar(surface_f, float(rh[0]), False)
    print(f"At the surface {surface_f:.1f} °F and {rh[0]:.0f} % feel like {feels:.1f} °F.\n")


def print_interpolated(levels_pa, ncols=10_000):
    """Temperature of many columns, each with its own surface warmth, on standard levels."""
    surface = np.linspace(285.0, 305.0, ncols)
    temps = np.concatenate([sounding(t, levels_pa)[0] for t in surface])
    xp = np.tile(levels_pa, ncols)
    out = interpolation.interpolate_columns(xp, temps, STANDARD_PA, levels_pa.size, ncols)
    table = out.reshape(ncols, STANDARD_PA.size)
    print(f"{ncols} columns interpolated to standard levels")
    print(f"{'p [hPa]':>8} {'mean T [K]':>11} {'min':>8} {'max':>8}")
    for k, p in enumerate(STANDARD_PA):
        col = table[:, k]
        print(f"{p / 100:8.0f} {col.mean():11.2f} {col.min():8.2f} {col.max():8.2f}")
    print()


def print_geometry():
    lat = np.array([0.0, 30.0, 45.0, 60.0])
    degree = gradient.arc_lon_wgs84_array(np.ones_like(lat), lat)
    print("One degree of longitude: "
          + ", ".join(f"{d / 1000:.2f} km at {a:.0f}°" for a, d in zip(lat, degree)))


def draw_daylight(path):
    try:
        import matplotlib
    except ImportError:
        print("matplotlib is not installed: no picture")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    days = np.arange(1.0, 366.0)
    lats = np.linspace(-90.0, 90.0, 361)
    hours = meteorology.max_daylight_grid(days, lats).reshape(days.size, lats.size)
    fig, ax = plt.subplots(figsize=(8, 4.5))
    image = ax.pcolormesh(days, lats, hours.T, shading="auto", cmap="cividis")
    ax.contour(days, lats, hours.T, levels=[6, 12, 18], colors="white", linewidths=0.6)
    fig.colorbar(image, ax=ax, label="maximum daylight [h]")
    ax.set(xlabel="day of year", ylabel="latitude [°]", title="Maximum daylight")
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    print(f"Picture of the maximum daylight written to {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--picture", default="daylight.png")
    args = parser.parse_args()
    print_sounding(LEVELS_PA, *sounding(303.0, LEVELS_PA))
    print_interpolated(LEVELS_PA)
    print_geometry()
    draw_daylight(args.picture)


if __name__ == "__main__":
    main()
