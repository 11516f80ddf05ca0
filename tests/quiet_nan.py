"""The one NaN that the module's results carry: every NaN that a function returns is QUIET_NAN,
whatever NaN its inputs held or its arithmetic produced. The oracles state it once, here."""

import functools
import math
import struct

QUIET_NAN_BITS = 0x7FF8000000000000
QUIET_NAN = struct.unpack("<d", struct.pack("<Q", QUIET_NAN_BITS))[0]


def quiet(x):
    return QUIET_NAN if math.isnan(x) else x


def is_quiet_nan(x):
    return struct.pack("<d", x) == struct.pack("<Q", QUIET_NAN_BITS)


def returns_quiet_nan(oracle):
    """The oracle of a function's result: each NaN of what it returns (a float or a list of
    floats) becomes QUIET_NAN."""

    @functools.wraps(oracle)
    def result(*args, **kwargs):
        value = oracle(*args, **kwargs)
        return [quiet(x) for x in value] if isinstance(value, list) else quiet(value)

    return result


def _double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


# Input NaNs that differ from QUIET_NAN: the negative one, and payloads of either sign.
OTHER_NANS = (-math.nan, _double(0x7FF8000000000123), _double(0xFFFC00000000BEEF))
