"""Radius of the WGS84 ellipsoid and arc lengths at a few latitudes, scalar and array forms."""

import numpy as np

from tarvix_native._tarvix_native import gradient


def main() -> None:
    lat = np.array([0.0, 15.0, 30.0, 45.0, 60.0, 75.0, 90.0])
    radius = gradient.rad_lat_wgs84_array(lat)
    meridian = gradient.arc_lat_wgs84_array(lat)
    parallel = gradient.arc_lon_wgs84_array(np.ones_like(lat), lat)
    print(f"{'lat':>6} {'radius [m]':>16} {'meridian arc [m]':>18} {'1 deg of parallel [m]':>22}")
    for row in zip(lat, radius, meridian, parallel):
        print(f"{row[0]:6.1f} {row[1]:16.4f} {row[2]:18.4f} {row[3]:22.6f}")
    assert radius[3] == gradient.rad_lat_wgs84_scalar(45.0)
    print(f"equator length: {gradient.arc_lon_wgs84_scalar(360.0, 0.0):.3f} m")


if __name__ == "__main__":
    main()
