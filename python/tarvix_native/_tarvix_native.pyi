from tarvix_native import gradient as gradient
from tarvix_native import interpolation as interpolation
from tarvix_native import meteorology as meteorology

__all__ = ["meteorology", "gradient", "interpolation"]
