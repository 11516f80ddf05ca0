"""WGS84 ellipsoid geometry. Latitudes and longitudes in degrees, lengths in metres.

At run time this is the compiled submodule ``tarvix_native._tarvix_native.gradient``.
"""

import numpy as np
from numpy.typing import NDArray

__all__ = [
    "rad_lat_wgs84_scalar",
    "arc_lat_wgs84_scalar",
    "arc_lon_wgs84_scalar",
    "rad_lat_wgs84_array",
    "arc_lat_wgs84_array",
    "arc_lon_wgs84_array",
]

def rad_lat_wgs84_scalar(lat: float) -> float:
    """Radius of the WGS84 ellipsoid at latitude `lat` (degrees), in metres."""

def arc_lat_wgs84_scalar(lat: float) -> float:
    """Arc length along a meridian from the equator to latitude `lat` (degrees), in metres."""

def arc_lon_wgs84_scalar(lon: float, lat: float) -> float:
    """Arc length along the parallel at `lat` for a span of `lon` degrees of longitude, metres."""

def rad_lat_wgs84_array(lat: NDArray[np.float64]) -> NDArray[np.float64]:
    """Element-wise `rad_lat_wgs84_scalar`; `lat` a 1-D contiguous float64 array (degrees)."""

def arc_lat_wgs84_array(lat: NDArray[np.float64]) -> NDArray[np.float64]:
    """Element-wise `arc_lat_wgs84_scalar`; `lat` a 1-D contiguous float64 array (degrees)."""

def arc_lon_wgs84_array(
    lon: NDArray[np.float64], lat: NDArray[np.float64]
) -> NDArray[np.float64]:
    """Element-wise `arc_lon_wgs84_scalar`; `lon` and `lat` of one length (degrees)."""
