"""Calling-contract fuzz over every function: random argument mixes and values of every kind.

Each call either returns a result of the right type, dtype and length, or raises one of the
exceptions the calling contract allows, with its message form; afterwards no view of ours is
left in the borrow registry. TARVIX_FUZZ_EXAMPLES sets the number of calls (default 3000),
TARVIX_FUZZ_SEED the seed. scripts/test.sh, which CI runs, sets a fixed seed, so that a failure
there repeats; run by hand, the seed is a random one, printed, so that a failure can be replayed.
"""

import inspect
import os
import random
import re
import tempfile

import numpy as np
import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import tarvix_native._tarvix_native as m  # noqa: E402
from borrow_api import Registry  # noqa: E402
from conftest import FUNCTIONS, resolve  # noqa: E402

EXAMPLES = int(os.environ.get("TARVIX_FUZZ_EXAMPLES", "3000"))
SEED = int(os.environ.get("TARVIX_FUZZ_SEED", str(random.SystemRandom().randrange(2**32))))


class Boom(Exception):
    """Raised by an argument's own conversion; must reach the caller unchanged."""


class FloatRaises:
    def __float__(self):
        raise Boom("__float__")


class FloatRaisesTypeError:
    def __float__(self):
        raise TypeError("refused by __float__")


class FloatReturnsStr:
    def __float__(self):
        return "1.0"


class IndexRaises:
    def __index__(self):
        raise Boom("__index__")


class IndexReturnsFloat:
    def __index__(self):
        return 1.5


class Sub(np.ndarray):
    pass


# A small file-backed array; views of it are memory-mapped arrays.
MAPPED = np.memmap(tempfile.TemporaryFile(), dtype=np.float64, mode="w+", shape=(64,))


def unaligned(a):
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    out = raw[1:].view(np.float64)
    out[:] = a
    return out


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


def memory_mapped(a):
    view = MAPPED[: a.size]
    view[:] = a
    return view


# Array forms: (label, maker). The first ones keep a valid float64 vector.
VALID_ARRAYS = [
    ("plain", lambda a: a),
    ("read-only", read_only),
    ("unaligned", unaligned),
    ("subclass", lambda a: a.view(Sub)),
    ("memory-mapped", memory_mapped),
    ("view-of-view", lambda a: np.concatenate([[0.0], a, [0.0]])[1:][: a.size]),
]
OTHER_ARRAYS = [
    ("reversed", lambda a: np.concatenate([a, a])[::-1]),
    ("strided", lambda a: np.repeat(a, 2)[::2] if a.size > 1 else np.zeros(3)[::2]),
    ("big-endian", lambda a: a.astype(">f8")),
    ("float32", lambda a: a.astype(np.float32)),
    ("int64", lambda a: a.astype(np.int64) if np.isfinite(a).all() else np.arange(a.size)),
    ("complex", lambda a: a.astype(np.complex128)),
    ("bool", lambda a: a.astype(bool)),
    ("object", lambda a: a.astype(object)),
    ("0-d", lambda a: np.array(1.0)),
    ("2-d", lambda a: a.reshape(1, -1)),
    ("3-d", lambda a: a.reshape(1, 1, -1)),
    ("list", lambda a: a.tolist()),
]

NUMBERS = st.floats(allow_nan=True, allow_infinity=True) | st.sampled_from(
    [0.0, -0.0, 1.0, 40.0, 80.0, 273.15, 300.0, 1000.0, 1e5, -1.0, 5e-324])
ELEMENTS = st.lists(NUMBERS, max_size=10).map(lambda xs: np.array(xs, dtype=np.float64))

ANY_VALUE = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-5, 5),
    st.sampled_from([2**64, -(2**64), 2**1100]),
    NUMBERS,
    st.sampled_from(["x", "1.5", b"1", [1.0], (1.0,), {}, object()]),
    st.sampled_from([np.float64(2.5), np.float32(1.5), np.int64(3), np.uint8(2), np.int8(-1),
                     np.bool_(True), np.complex128(1 + 2j), np.datetime64("2020-01-01")]),
    st.sampled_from([FloatRaises(), FloatRaisesTypeError(), FloatReturnsStr(), IndexRaises(),
                     IndexReturnsFloat()]),
    st.tuples(st.sampled_from(OTHER_ARRAYS + VALID_ARRAYS), ELEMENTS).map(lambda p: p[0][1](p[1])),
)
COUNTS = st.integers(0, 4) | st.sampled_from([np.int64(2), np.uint8(1), True, 2**60, 2**63])


def valid_value(kind, base):
    """A value that converts for a parameter of this kind; arrays share the example's base."""
    if kind == "a":
        return st.sampled_from(VALID_ARRAYS).map(lambda p: p[1](base))
    if kind == "b":
        return st.sampled_from([True, False, np.bool_(False)])
    if kind == "c":
        return COUNTS
    if kind == "o":
        return st.none() | NUMBERS
    return NUMBERS | st.sampled_from([np.float32(2.0), 7, np.int64(-4)])


@st.composite
def calls(draw):
    sig = draw(st.sampled_from(FUNCTIONS))
    base = draw(ELEMENTS)
    values = []
    for kind in sig.kinds:
        if draw(st.integers(0, 9)) < 8:
            # Mostly partners of one length; now and then one of another.
            own = base if draw(st.integers(0, 5)) else draw(ELEMENTS)
            values.append(draw(valid_value(kind, own)))
        else:
            values.append(draw(ANY_VALUE))
    npos = draw(st.integers(0, len(values)))
    args = list(values[:npos])
    kwargs = {}
    for name, value in zip(sig.params[npos:], values[npos:]):
        if draw(st.integers(0, 9)) > 0:
            kwargs[name] = value
    mistake = draw(st.integers(0, 14))
    if mistake == 0:
        args.append(draw(ANY_VALUE))
    elif mistake == 1:
        kwargs[draw(st.sampled_from(["bogus", sig.params[0].upper(), "self"]))] = 1.0
    elif mistake == 2 and npos > 0:
        kwargs[sig.params[0]] = values[0]
    keys = draw(st.permutations(list(kwargs)))
    return sig, args, {k: kwargs[k] for k in keys}


def matching_forms(sig):
    n = re.escape(sig.name)
    return re.compile(
        rf"^{n}\(\) (takes .+ positional arguments but \d+ (was|were) given"
        rf"|got an unexpected keyword argument '.*'|got multiple values for argument '.*'"
        rf"|missing \d+ required positional arguments?: .+)$", re.S)


ARGUMENT = re.compile(r"^argument '(\w+)': .+", re.S)
LENGTH = re.compile(r"^(\w+ and \w+ must have the same length \(\d+ != \d+\)"
                    r"|\w+, \w+, and \w+ must have the same length \(\d+, \d+, \d+\)"
                    r"|All arrays must have the same length \(got \d+, \d+, \d+, \d+\))$")
FAULTS = re.compile(r"^(capacity overflow|chunk_size must not be zero"
                    r"|range end index \d+ out of range for slice of length \d+"
                    r"|index out of bounds: the len is \d+ but the index is \d+)$")
FAULTING = {"pressure_at_hybrid_levels_array", "interpolate_columns"}


def result_length(sig, bound):
    a = bound.arguments
    if sig.grid_column is not None:
        return len(a[sig.params[0]]) * len(a[sig.grid_column])
    if sig.name == "interpolate_columns":
        return len(a["new_levels"]) * int(a["ncols"])
    return len(a[sig.params[0]])


def check_outcome(sig, fn, args, kwargs):
    try:
        result = fn(*args, **kwargs)
    except TypeError as error:
        text = str(error)
        assert type(error) is TypeError
        if text == "The given array is not contiguous":
            return
        if match := ARGUMENT.match(text):
            assert match.group(1) in sig.params, text
            return
        assert matching_forms(sig).match(text), text
    except ValueError as error:
        assert type(error) is ValueError and LENGTH.match(str(error)), error
    except (OverflowError, Boom):
        pass
    except BaseException as error:  # noqa: B036 - InternalFaultException is a BaseException
        assert type(error).__name__ == "InternalFaultException", repr(error)
        assert sig.name in FAULTING and FAULTS.match(str(error)), (sig.name, str(error))
    else:
        bound = inspect.signature(fn).bind(*args, **kwargs)
        if sig.name.endswith("_scalar"):
            assert type(result) is float
        else:
            assert type(result) is np.ndarray and result.dtype == np.float64
            assert result.ndim == 1 and result.size == result_length(sig, bound)


@pytest.fixture(scope="module")
def registry():
    m.gradient.rad_lat_wgs84_array(np.zeros(2))
    return Registry()


def test_calling_contract_fuzz(registry):
    print(f"fuzz seed: {SEED} (set TARVIX_FUZZ_SEED={SEED} to replay)")

    @hypothesis.seed(SEED)
    @settings(max_examples=EXAMPLES, deadline=None, database=None, print_blob=True,
              suppress_health_check=list(HealthCheck))
    @given(calls())
    def one_call(call):
        sig, args, kwargs = call
        check_outcome(sig, resolve(m, sig), args, kwargs)
        for value in list(args) + list(kwargs.values()):
            if isinstance(value, np.ndarray):
                code = registry.acquire_mut(value)
                assert code in (0, -2), f"a view was left behind ({code})"
                if code == 0:
                    registry.release_mut(value)

    one_call()
