"""Fast, vectorised atmospheric-science and WGS84 ellipsoid functions over NumPy float64 arrays.

The functions live in the compiled module ``tarvix_native._tarvix_native``, in its three
submodules, which this package re-exports::

    from tarvix_native import meteorology, interpolation, gradient
"""

from importlib.metadata import version as _version

from ._tarvix_native import gradient, interpolation, meteorology

__version__ = _version("tarvix_native")

__all__ = ["meteorology", "gradient", "interpolation"]
