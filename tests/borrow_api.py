"""ctypes access to the shared borrow registry, as another native extension would use it."""

import ctypes

import numpy as np

ATTRIBUTE = "_TARVIX_BORROW_CHECKING_API"

_api = ctypes.pythonapi
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_api.PyCapsule_New.restype = ctypes.py_object
_api.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]

_Acquire = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.py_object)
_Release = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.py_object)


class _Shared(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint64), ("state", ctypes.c_void_p),
                ("acquire", _Acquire), ("acquire_mut", _Acquire),
                ("release", _Release), ("release_mut", _Release)]


def multiarray():
    major = int(np.__version__.split(".")[0])
    return np._core.multiarray if major >= 2 else np.core.multiarray


class Registry:
    """The registry behind the capsule on NumPy's multiarray module."""

    def __init__(self):
        capsule = getattr(multiarray(), ATTRIBUTE)
        address = _api.PyCapsule_GetPointer(capsule, _api.PyCapsule_GetName(capsule))
        self._capsule = capsule
        self._shared = _Shared.from_address(address)

    @property
    def version(self):
        return self._shared.version

    def acquire(self, array):
        return self._shared.acquire(self._shared.state, array)

    def acquire_mut(self, array):
        return self._shared.acquire_mut(self._shared.state, array)

    def release(self, array):
        self._shared.release(self._shared.state, array)

    def release_mut(self, array):
        self._shared.release_mut(self._shared.state, array)


def capsule_with_version(version):
    """A capsule whose content starts with the given version; the buffer is kept alive on it."""
    buffer = (ctypes.c_uint64 * 6)(version)
    capsule = _api.PyCapsule_New(ctypes.addressof(buffer), None, None)
    return capsule, buffer
