"""Moisture, heat and daylight.

At run time this is the compiled submodule ``tarvix_native._tarvix_native.meteorology``. Array
functions take 1-D contiguous float64 arrays; element-wise partners must have one length.
"""

import numpy as np
from numpy.typing import NDArray

__all__ = [
    "dewtemp_scalar",
    "heat_index_scalar",
    "relhum_ice_scalar",
    "relhum_water_scalar",
    "relhum_scalar",
    "max_daylight_scalar",
    "saturation_vapor_pressure_scalar",
    "saturation_vapor_pressure_slope_scalar",
    "psychrometric_constant_scalar",
    "dewtemp_array",
    "heat_index_array",
    "relhum_ice_array",
    "relhum_water_array",
    "relhum_array",
    "max_daylight_grid",
    "saturation_vapor_pressure_array",
    "saturation_vapor_pressure_slope_array",
    "psychrometric_constant_array",
]

def dewtemp_scalar(tk: float, rh: float) -> float:
    """Dew point (K) of air at temperature `tk` (K) and relative humidity `rh` (percent)."""

def heat_index_scalar(
    temperature: float, relative_humidity: float, alternate_coeffs: bool | np.bool_
) -> float:
    """Heat index (°F) at `temperature` (°F) and `relative_humidity` (percent).

    `alternate_coeffs` selects the alternate coefficient set (no corrections); only a bool or a
    NumPy bool is accepted.
    """

def relhum_ice_scalar(t: float, w: float, p: float) -> float:
    """Relative humidity over ice (percent): temperature `t` (K), mixing ratio `w` (kg/kg),
    pressure `p` (Pa). Not clamped."""

def relhum_water_scalar(t: float, w: float, p: float) -> float:
    """Relative humidity over water (percent): temperature `t` (K), mixing ratio `w` (kg/kg),
    pressure `p` (Pa). Not clamped."""

def relhum_scalar(temperature: float, mixing_ratio: float, pressure: float) -> float:
    """Relative humidity (percent) from the saturation vapour pressure table: `temperature`
    (K, clamped to 173.16..375.16), `mixing_ratio` (kg/kg), `pressure` (Pa); at least 0.0001."""

def max_daylight_scalar(jday: float, lat: float) -> float:
    """Maximum daylight (hours) on day of year `jday` at latitude `lat` (degrees north)."""

def saturation_vapor_pressure_scalar(temperature_f: float) -> float:
    """Saturation vapour pressure (kPa) at `temperature_f` (°F); NaN at and below 32 °F."""

def saturation_vapor_pressure_slope_scalar(temperature_f: float) -> float:
    """Slope of the saturation vapour pressure curve (kPa/°C) at `temperature_f` (°F); NaN at
    and below 32 °F."""

def psychrometric_constant_scalar(pressure_kpa: float) -> float:
    """Psychrometric constant (kPa/°C) at air pressure `pressure_kpa` (kPa)."""

def dewtemp_array(tk: NDArray[np.float64], rh: NDArray[np.float64]) -> NDArray[np.float64]:
    """Element-wise `dewtemp_scalar`: `tk` (K) and `rh` (percent) of one length."""

def heat_index_array(
    temperature: NDArray[np.float64],
    relative_humidity: NDArray[np.float64],
    alternate_coeffs: bool | np.bool_,
) -> NDArray[np.float64]:
    """Element-wise `heat_index_scalar` (°F, percent); one flag for every element."""

def relhum_ice_array(
    t: NDArray[np.float64], w: NDArray[np.float64], p: NDArray[np.float64]
) -> NDArray[np.float64]:
    """Element-wise `relhum_ice_scalar` (K, kg/kg, Pa)."""

def relhum_water_array(
    t: NDArray[np.float64], w: NDArray[np.float64], p: NDArray[np.float64]
) -> NDArray[np.float64]:
    """Element-wise `relhum_water_scalar` (K, kg/kg, Pa)."""

def relhum_array(
    temperature: NDArray[np.float64],
    mixing_ratio: NDArray[np.float64],
    pressure: NDArray[np.float64],
) -> NDArray[np.float64]:
    """Element-wise `relhum_scalar` (K, kg/kg, Pa)."""

def max_daylight_grid(jday: NDArray[np.float64], lat: NDArray[np.float64]) -> NDArray[np.float64]:
    """Daylight (hours) for every day of `jday` at every latitude of `lat` (degrees): a flat
    array of len(jday) * len(lat), day-major (reshape to (len(jday), len(lat)))."""

def saturation_vapor_pressure_array(temperature: NDArray[np.float64]) -> NDArray[np.float64]:
    """Element-wise `saturation_vapor_pressure_scalar` (°F in, kPa out)."""

def saturation_vapor_pressure_slope_array(
    temperature: NDArray[np.float64],
) -> NDArray[np.float64]:
    """Element-wise `saturation_vapor_pressure_slope_scalar` (°F in, kPa/°C out)."""

def psychrometric_constant_array(pressure: NDArray[np.float64]) -> NDArray[np.float64]:
    """Element-wise `psychrometric_constant_scalar` (kPa in, kPa/°C out)."""
