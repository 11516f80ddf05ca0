"""Fast, vectorised atmospheric-science and WGS84 ellipsoid functions over NumPy float64 arrays.

The functions live in the compiled submodule ``tarvix_native._tarvix_native`` and its three
submodules ``meteorology``, ``gradient`` and ``interpolation``.
"""
