"""Argument matching and conversion shared by every function.

The generic cases are generated from the function table in conftest, so a new
function is covered by adding its row there.
"""

import math
import operator
import re

import numpy as np
import pytest

import oracle_wgs84 as wgs
import tarvix_native._tarvix_native as m
from conftest import ARRAY_TYPE, FUNCTIONS, ORACLES, resolve, same_bits

grad = m.gradient

# Matching must fail before any conversion, so these would be refused if
# they were ever converted.
X = object()


def reference_error(fn, value):
    with pytest.raises(Exception) as info:
        fn(value)
    return info.value


def float_detail(value):
    # math.sqrt converts through the same C-level float protocol.
    return str(reference_error(math.sqrt, value))


# kind -> (valid value for parameter i, bad value, text of its conversion TypeError)
KINDS = {
    "f": (lambda i: 1.5 + i, "x", lambda: float_detail("x")),
    "o": (lambda i: 2.5 + i, "x", lambda: float_detail("x")),
    "a": (
        lambda i: np.array([1.5, 20.25, -3.0]) + 10 * i,
        [1.0],
        lambda: f"'list' object cannot be converted to '{ARRAY_TYPE}'",
    ),
    "b": (lambda i: True, 1, lambda: "'int' object cannot be converted to 'PyBool'"),
    "c": (lambda i: 1, 2.0, lambda: str(reference_error(operator.index, 2.0))),
}


def valid_args(sig):
    return [KINDS[k][0](i) for i, k in enumerate(sig.kinds)]


def name_list(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) <= 2:
        return " and ".join(quoted)
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def missing_msg(sig, names):
    noun = "argument" if len(names) == 1 else "arguments"
    return f"{sig.name}() missing {len(names)} required positional {noun}: {name_list(names)}"


def too_many_msg(sig, nargs):
    n, r = len(sig.params), sig.n_required
    takes = f"{n}" if r == n else f"from {r} to {n}"
    return f"{sig.name}() takes {takes} positional arguments but {nargs} were given"


def unexpected_msg(sig, key):
    return f"{sig.name}() got an unexpected keyword argument '{key}'"


def multiple_msg(sig, key):
    return f"{sig.name}() got multiple values for argument '{key}'"


def matching_cases(sig):
    """(id, args, kwargs, message) for every matching error of one function."""
    p, n, r = sig.params, len(sig.params), sig.n_required
    full = (X,) * n
    yield "too-many", full + (X,), {}, too_many_msg(sig, n + 1)
    yield "too-many-beats-keyword", full + (X,), {"bogus": X}, too_many_msg(sig, n + 1)
    yield "unexpected", full, {"bogus": X}, unexpected_msg(sig, "bogus")
    yield "case-sensitive", (), {p[0].upper(): X}, unexpected_msg(sig, p[0].upper())
    yield "nul-in-name", (), {p[0] + "\0": X}, unexpected_msg(sig, p[0] + "\0")
    yield "multiple", (X,), {p[0]: X}, multiple_msg(sig, p[0])
    yield "first-keyword-unexpected", (X,), {"bogus": X, p[0]: X}, unexpected_msg(sig, "bogus")
    yield "first-keyword-multiple", (X,), {p[0]: X, "bogus": X}, multiple_msg(sig, p[0])
    yield "missing-all", (), {}, missing_msg(sig, p[:r])
    if r >= 2:
        yield "missing-after-positional", (X,), {}, missing_msg(sig, p[1:r])
        yield "missing-before-keyword", (), {p[r - 1]: X}, missing_msg(sig, p[: r - 1])
    if r >= 3:
        yield "missing-between", (X,), {p[r - 1]: X}, missing_msg(sig, p[1 : r - 1])


MATCHING = [
    pytest.param(sig, args, kwargs, msg, id=f"{sig.name}-{case}")
    for sig in FUNCTIONS
    for case, args, kwargs, msg in matching_cases(sig)
]


@pytest.mark.parametrize("sig, args, kwargs, msg", MATCHING)
def test_matching_errors(sig, args, kwargs, msg):
    with pytest.raises(TypeError) as info:
        resolve(m, sig)(*args, **kwargs)
    assert type(info.value) is TypeError
    assert str(info.value) == msg


@pytest.mark.parametrize(
    "call, msg",
    [
        pytest.param(
            lambda: grad.rad_lat_wgs84_scalar(1.0, 2.0),
            "rad_lat_wgs84_scalar() takes 1 positional arguments but 2 were given",
            id="count-plural-noun",
        ),
        pytest.param(
            lambda: grad.arc_lon_wgs84_scalar(),
            "arc_lon_wgs84_scalar() missing 2 required positional arguments: 'lon' and 'lat'",
            id="missing-two",
        ),
        pytest.param(
            lambda: grad.arc_lon_wgs84_array(lat=np.zeros(1)),
            "arc_lon_wgs84_array() missing 1 required positional argument: 'lon'",
            id="missing-one",
        ),
        pytest.param(
            lambda: grad.arc_lon_wgs84_scalar(1.0, lon=2.0),
            "arc_lon_wgs84_scalar() got multiple values for argument 'lon'",
            id="multiple",
        ),
        pytest.param(
            lambda: grad.arc_lat_wgs84_array(LAT=np.zeros(1)),
            "arc_lat_wgs84_array() got an unexpected keyword argument 'LAT'",
            id="unexpected",
        ),
    ],
)
def test_matching_messages_verbatim(call, msg):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == msg


@pytest.mark.parametrize("sig", FUNCTIONS, ids=str)
def test_unreadable_keyword_name_matches_nothing(sig):
    # A lone surrogate has no UTF-8 form: no match, and the text shows U+FFFD.
    with pytest.raises(TypeError) as info:
        resolve(m, sig)(**{"\udc80" + sig.params[0]: X})
    pattern = re.escape(f"{sig.name}() got an unexpected keyword argument '") + "\ufffd+"
    assert re.fullmatch(pattern + re.escape(sig.params[0] + "'"), str(info.value))
    assert info.value.__context__ is None


def conversion_cases(sig):
    for i, (name, kind) in enumerate(zip(sig.params, sig.kinds)):
        args = valid_args(sig)
        args[i] = KINDS[kind][1]
        yield pytest.param(sig, args, {}, name, id=f"{sig.name}-bad-{name}")
    # Conversion follows parameter order, not the order of the call.
    bad = {p: KINDS[k][1] for p, k in zip(sig.params, sig.kinds)}
    kwargs = dict(reversed(bad.items()))
    yield pytest.param(sig, [], kwargs, sig.params[0], id=f"{sig.name}-all-bad-reversed")


@pytest.mark.parametrize(
    "sig, args, kwargs, failing", [c for sig in FUNCTIONS for c in conversion_cases(sig)]
)
def test_conversion_error_names_first_bad_parameter(sig, args, kwargs, failing):
    with pytest.raises(TypeError) as info:
        resolve(m, sig)(*args, **kwargs)
    kind = sig.kinds[sig.params.index(failing)]
    assert type(info.value) is TypeError
    assert str(info.value) == f"argument '{failing}': {KINDS[kind][2]()}"


@pytest.mark.parametrize("sig", FUNCTIONS, ids=str)
def test_keyword_order_is_irrelevant(sig):
    f = resolve(m, sig)
    args = valid_args(sig)
    positional = f(*args)
    by_keyword = f(**dict(reversed(list(zip(sig.params, args)))))
    assert same_bits(positional, by_keyword)


# --- float conversion, shown on the gradient scalars --------------------------


class HasFloat:
    def __init__(self, value):
        self.value = value
        self.calls = 0

    def __float__(self):
        self.calls += 1
        return self.value


class HasIndex:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Raises:
    """__float__ raises the stored exception."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


class SubFloat(float):
    pass


class TypeErrorSub(TypeError):
    pass


@pytest.mark.parametrize(
    "value, as_float",
    [
        pytest.param(45, 45.0, id="int"),
        pytest.param(2**60 + 1, float(2**60 + 1), id="int-rounded"),
        pytest.param(True, 1.0, id="true"),
        pytest.param(False, 0.0, id="false"),
        pytest.param(np.float32(0.1), float(np.float32(0.1)), id="numpy-float32"),
        pytest.param(np.int64(-3), -3.0, id="numpy-int64"),
        pytest.param(SubFloat(12.5), 12.5, id="float-subclass"),
        pytest.param(HasFloat(-1.0), -1.0, id="dunder-float-minus-one"),
        pytest.param(HasIndex(7), 7.0, id="dunder-index"),
        pytest.param(HasIndex(-1), -1.0, id="dunder-index-minus-one"),
    ],
)
def test_float_conversion_accepts(value, as_float):
    assert same_bits(grad.rad_lat_wgs84_scalar(value), wgs.radius(as_float))
    assert same_bits(grad.arc_lon_wgs84_scalar(value, value), wgs.arc_lon(as_float, as_float))


@pytest.mark.parametrize(
    "value",
    [
        pytest.param("x", id="str"),
        pytest.param(None, id="none"),
        pytest.param(HasFloat(1), id="dunder-float-returns-int"),
        pytest.param(Raises(TypeError("boom")), id="dunder-float-raises-typeerror"),
    ],
)
def test_exact_typeerror_gets_prefix(value):
    expected = str(reference_error(math.sqrt, value))
    with pytest.raises(TypeError) as info:
        grad.arc_lat_wgs84_scalar(value)
    assert type(info.value) is TypeError
    assert str(info.value) == f"argument 'lat': {expected}"
    # The conversion error is replaced, not chained.
    assert info.value.__cause__ is None
    assert info.value.__context__ is None


def test_prefixed_error_keeps_the_original_cause():
    cause = KeyError("k")
    original = TypeError("boom")
    original.__cause__ = cause
    with pytest.raises(TypeError) as info:
        grad.arc_lon_wgs84_scalar(1.0, Raises(original))
    assert str(info.value) == "argument 'lat': boom"
    assert info.value is not original
    assert info.value.__cause__ is cause


@pytest.mark.parametrize(
    "exc",
    [
        pytest.param(TypeErrorSub("sub"), id="typeerror-subclass"),
        pytest.param(ValueError("bad value"), id="valueerror"),
    ],
)
def test_other_errors_pass_unchanged(exc):
    with pytest.raises(BaseException) as info:
        grad.rad_lat_wgs84_scalar(Raises(exc))
    assert info.value is exc
    assert str(info.value) == str(exc)


def test_int_too_large_overflows_without_prefix():
    expected = str(reference_error(math.sqrt, 10**400))
    with pytest.raises(OverflowError) as info:
        grad.arc_lon_wgs84_scalar(10**400, 0.0)
    assert type(info.value) is OverflowError
    assert str(info.value) == expected


def test_later_parameters_are_not_converted_after_a_failure():
    lat = HasFloat(1.0)
    with pytest.raises(TypeError, match=r"^argument 'lon': "):
        grad.arc_lon_wgs84_scalar(lat=lat, lon="x")
    assert lat.calls == 0
    # Each argument is converted once when all are good.
    grad.arc_lon_wgs84_scalar(lat=lat, lon=lat)
    assert lat.calls == 2


# --- flag conversion, shown on the heat index -------------------------------------------

met = m.meteorology


class SubBool(int):
    pass


@pytest.mark.parametrize(
    "value, as_bool",
    [
        pytest.param(True, True, id="true"),
        pytest.param(False, False, id="false"),
        pytest.param(np.True_, True, id="numpy-true"),
        pytest.param(np.False_, False, id="numpy-false"),
    ],
)
def test_flag_conversion_accepts(value, as_bool):
    # (100, 10) takes the dry correction with the standard set only: the two sets differ there.
    want = ORACLES["heat_index"](100.0, 10.0, as_bool)
    assert want != ORACLES["heat_index"](100.0, 10.0, not as_bool)
    assert same_bits(met.heat_index_scalar(100.0, 10.0, value), want)
    got = met.heat_index_array(np.array([100.0]), np.array([10.0]), value)
    assert same_bits(got, np.array([want]))


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(1, id="int-one"),
        pytest.param(0, id="int-zero"),
        pytest.param(None, id="none"),
        pytest.param(1.0, id="float"),
        pytest.param(np.int64(1), id="numpy-int"),
        pytest.param(np.array([True]), id="numpy-bool-array"),
        pytest.param(SubBool(1), id="int-subclass"),
    ],
)
def test_flag_conversion_refuses(value):
    name = type(value).__qualname__
    msg = f"argument 'alternate_coeffs': '{name}' object cannot be converted to 'PyBool'"
    for call in (
        lambda: met.heat_index_scalar(90.0, 50.0, value),
        lambda: met.heat_index_array(np.ones(2), np.ones(2), alternate_coeffs=value),
    ):
        with pytest.raises(TypeError) as info:
            call()
        assert type(info.value) is TypeError
        assert str(info.value) == msg
