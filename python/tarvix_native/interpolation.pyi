"""Vertical levels: below-ground extrapolation, hybrid levels, layer thickness, interpolation.

At run time this is the compiled submodule ``tarvix_native._tarvix_native.interpolation``. Array
functions take 1-D contiguous float64 arrays. Pressures may be in any unit, as long as the
arguments of one call share it.
"""

import numpy as np
from numpy.typing import NDArray

__all__ = [
    "temp_extrapolate_scalar",
    "geo_height_extrapolate_scalar",
    "pressure_at_hybrid_level_scalar",
    "temp_extrapolate_array",
    "geo_height_extrapolate_array",
    "pressure_at_hybrid_levels_array",
    "delta_pressure_1d",
    "interpolate_columns",
]

def temp_extrapolate_scalar(
    t_bot: float, lev: float, p_sfc: float, ps: float, phi_sfc: float
) -> float:
    """Temperature (K) at pressure level `lev` below the lowest model level: `t_bot` (K) at
    pressure `p_sfc`, surface pressure `ps`, surface geopotential `phi_sfc` (m²/s²)."""

def geo_height_extrapolate_scalar(
    t_bot: float, lev: float, p_sfc: float, ps: float, phi_sfc: float
) -> float:
    """Geopotential height (m) at pressure level `lev`; arguments as `temp_extrapolate_scalar`."""

def pressure_at_hybrid_level_scalar(hya: float, hyb: float, psfc: float, p0: float) -> float:
    """Pressure of a hybrid level: hya * p0 + hyb * psfc, in the unit of `p0` and `psfc`."""

def temp_extrapolate_array(
    t_bot: NDArray[np.float64],
    lev: float,
    p_sfc: NDArray[np.float64],
    ps: NDArray[np.float64],
    phi_sfc: NDArray[np.float64],
) -> NDArray[np.float64]:
    """Element-wise `temp_extrapolate_scalar`; one level `lev` for every element."""

def geo_height_extrapolate_array(
    t_bot: NDArray[np.float64],
    lev: float,
    p_sfc: NDArray[np.float64],
    ps: NDArray[np.float64],
    phi_sfc: NDArray[np.float64],
) -> NDArray[np.float64]:
    """Element-wise `geo_height_extrapolate_scalar`; one level `lev` for every element."""

def pressure_at_hybrid_levels_array(
    hya: NDArray[np.float64], hyb: NDArray[np.float64], psfc: NDArray[np.float64], p0: float
) -> NDArray[np.float64]:
    """Pressure of every level (`hya`, `hyb`; `hyb` at least as long) at every surface pressure
    of `psfc`: flat, level-major (reshape to (len(hya), len(psfc)))."""

def delta_pressure_1d(
    pressure_lev: NDArray[np.float64],
    surface_pressure: float,
    pressure_top: float | None = None,
) -> NDArray[np.float64]:
    """Pressure thickness of the layer of each level of one column (either order), in the
    levels' order; `pressure_top` defaults to the smallest level. Levels below the surface: 0."""

def interpolate_columns(
    xp_flat: NDArray[np.float64],
    data_flat: NDArray[np.float64],
    new_levels: NDArray[np.float64],
    nlev_in: int,
    ncols: int,
) -> NDArray[np.float64]:
    """Linear interpolation of `ncols` columns of `nlev_in` levels each to `new_levels`.

    `xp_flat` and `data_flat` hold the columns one after another, as the C-order ravel of an
    (ncols, nlev_in) array: column c is elements c*nlev_in .. c*nlev_in+nlev_in-1. The result,
    len(new_levels) * ncols values, is laid out the same way (reshape to (ncols,
    len(new_levels))). NaN outside a column's range: no extrapolation. `new_levels` must not be
    empty.
    """
