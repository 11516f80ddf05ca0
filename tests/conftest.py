"""The module's functions as the suite sees them, and what it knows of each: the table of
functions (read from the package's stubs), the oracle of each quantity, the input ranges of each
array function; and the small helpers that the tests share.

A function's rows: its stub (python/tarvix_native/<submodule>.pyi), its oracle in ORACLES, its
input ranges in RANGES, its benchmark case in bench/cases.py; a grid form names its column in
GRID_COLUMN, and a function without a scalar twin gives its calls in UNTWINNED_CALLS. Everything
else is derived: the pairing of an array form with its twin, the variants of a form with a flag
or a float argument, the twin, oracle, worker-count, leak, argument and fuzz cases.
"""

import ast
import hashlib
import itertools
import math
import os
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass
from pathlib import Path

import numpy as np

import oracle_interpolation
import oracle_meteorology
import oracle_wgs84
import tarvix_native
import tarvix_native._tarvix_native as native
from quiet_nan import OTHER_NANS

TESTS = Path(__file__).resolve().parent
PACKAGE = Path(tarvix_native.__file__).parent

# In the root module's order (its __all__).
SUBMODULES = ["meteorology", "gradient", "interpolation"]

# Name of the expected type in the refusal of a non-float64-vector argument.
ARRAY_TYPE = "ndarray[float64, 1-D]"


# --- the functions ------------------------------------------------------------------------


def stub_functions(submodule):
    """(__all__, {name: ast.FunctionDef}) of a submodule's stub, its functions in file order."""
    tree = ast.parse((PACKAGE / f"{submodule}.pyi").read_text())
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    stub_all = next(
        ast.literal_eval(n.value)
        for n in tree.body
        if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"
    )
    return stub_all, functions


# Stub annotation -> kind letter of the parameter.
KIND_OF_ANNOTATION = {
    "float": "f",
    "NDArray[np.float64]": "a",
    "bool | np.bool_": "b",
    "int": "c",
    "float | None": "o",
}

# Grid forms: every element of the other arrays (read pairwise) with every element of this
# parameter, which runs fastest in the flat result.
GRID_COLUMN = {"max_daylight_grid": "lat", "pressure_at_hybrid_levels_array": "psfc"}


@dataclass(frozen=True)
class Sig:
    """One Python-callable function as callers see it.

    kinds holds one letter per parameter: f float, a float64 array, b flag, c count, o optional
    float (None means not given). An array form's twin is the scalar function that computes one
    of its elements; a grid form pairs every row with every value of its grid_column.
    """

    path: str  # "submodule.function"
    params: tuple
    kinds: str
    n_required: int  # leading parameters without a default
    twin: str | None = None
    grid_column: str | None = None

    @property
    def submodule(self):
        return self.path.split(".")[0]

    @property
    def name(self):
        return self.path.split(".")[1]

    @property
    def is_scalar(self):
        return self.name.endswith("_scalar")

    @property
    def quantity(self):
        """What the function computes: the key of its oracle and of its ranges. A scalar form and
        its array twin share it; a function without a twin has its own name."""
        return (self.name if self.is_scalar else self.twin or self.name).removesuffix("_scalar")

    @property
    def text_signature(self):
        shown = [p if i < self.n_required else f"{p}=None" for i, p in enumerate(self.params)]
        return "(" + ", ".join(shown) + ")"

    def __str__(self):
        return self.name


def twin_name(name, scalars):
    """foo_array and foo_grid compute elements of foo_scalar; a plural stem pairs with its
    singular (pressure_at_hybrid_levels_array, pressure_at_hybrid_level_scalar)."""
    for suffix in ("_array", "_grid"):
        if name.endswith(suffix):
            stem = name.removesuffix(suffix)
            for candidate in (f"{stem}_scalar", f"{stem.removesuffix('s')}_scalar"):
                if candidate in scalars:
                    return candidate
    return None


def read_functions():
    rows = []
    for submodule in SUBMODULES:
        _, functions = stub_functions(submodule)
        scalars = {n for n in functions if n.endswith("_scalar")}
        for name, node in functions.items():
            args = node.args.args
            rows.append(Sig(
                f"{submodule}.{name}",
                tuple(a.arg for a in args),
                "".join(KIND_OF_ANNOTATION[ast.unparse(a.annotation)] for a in args),
                len(args) - len(node.args.defaults),
                twin=None if name in scalars else twin_name(name, scalars),
                grid_column=GRID_COLUMN.get(name),
            ))  # fmt: skip
    return rows


# Rows stand in registration order, which is also each submodule's __all__.
FUNCTIONS = read_functions()
SIGS = {sig.name: sig for sig in FUNCTIONS}
ARRAY_FUNCTIONS = [sig for sig in FUNCTIONS if not sig.is_scalar]


def resolve(module, sig):
    return getattr(getattr(module, sig.submodule), sig.name)


# --- what each function computes --------------------------------------------------------

# quantity -> its oracle, with the arguments of the scalar form (of the function itself for a
# function without a twin).
ORACLES = {
    "rad_lat_wgs84": oracle_wgs84.radius,
    "arc_lat_wgs84": oracle_wgs84.arc,
    "arc_lon_wgs84": oracle_wgs84.arc_lon,
    "dewtemp": oracle_meteorology.dewtemp,
    "heat_index": oracle_meteorology.heat_index,
    "relhum_ice": oracle_meteorology.relhum_ice,
    "relhum_water": oracle_meteorology.relhum_water,
    "relhum": oracle_meteorology.relhum,
    "max_daylight": oracle_meteorology.max_daylight,
    "saturation_vapor_pressure": oracle_meteorology.saturation_vapor_pressure,
    "saturation_vapor_pressure_slope": oracle_meteorology.saturation_vapor_pressure_slope,
    "psychrometric_constant": oracle_meteorology.psychrometric_constant,
    "temp_extrapolate": oracle_interpolation.temp_extrapolate,
    "geo_height_extrapolate": oracle_interpolation.geo_height_extrapolate,
    "pressure_at_hybrid_level": oracle_interpolation.hybrid_level,
    "delta_pressure_1d": oracle_interpolation.delta_pressure,
    "interpolate_columns": oracle_interpolation.interpolate_columns,
}


class Each(tuple):
    """The values that a parameter other than an array takes in turn, one variant each."""

    def __new__(cls, *values):
        return super().__new__(cls, values)


HUMIDITY = {"w": (0.0, 0.05), "p": (1e3, 1.1e5)}
PRESSURE = (5e4, 1.05e5)

# quantity -> the inputs of its array form, by parameter: (low, high) of an array's ordinary
# values (tests add special values and values far outside), Each(...) the values of a float
# parameter. A flag takes False and True unless given. A function without a twin has the range of
# its first array, from which UNTWINNED_CALLS builds its calls.
RANGES = {
    "rad_lat_wgs84": {"lat": (-200.0, 200.0)},
    "arc_lat_wgs84": {"lat": (-200.0, 200.0)},
    "arc_lon_wgs84": {"lon": (-400.0, 400.0), "lat": (-200.0, 200.0)},
    "dewtemp": {"tk": (180.0, 340.0), "rh": (0.0, 120.0)},
    "heat_index": {"temperature": (30.0, 130.0), "relative_humidity": (0.0, 100.0)},
    "relhum_ice": {"t": (150.0, 300.0), **HUMIDITY},
    "relhum_water": {"t": (200.0, 400.0), **HUMIDITY},
    "relhum": {"temperature": (150.0, 400.0), "mixing_ratio": HUMIDITY["w"],
               "pressure": HUMIDITY["p"]},
    "max_daylight": {"jday": (-10.0, 400.0), "lat": (-95.0, 95.0)},
    "saturation_vapor_pressure": {"temperature": (-60.0, 240.0)},
    "saturation_vapor_pressure_slope": {"temperature": (-60.0, 240.0)},
    "psychrometric_constant": {"pressure": (0.0, 110.0)},
    # One level below most surfaces, and a NaN level.
    "temp_extrapolate": {"t_bot": (200.0, 320.0), "lev": Each(101325.0, OTHER_NANS[2]),
                         "p_sfc": PRESSURE, "ps": PRESSURE, "phi_sfc": (-1e3, 4e4)},
    "geo_height_extrapolate": {"t_bot": (200.0, 320.0), "lev": Each(101325.0, OTHER_NANS[0]),
                               "p_sfc": PRESSURE, "ps": PRESSURE, "phi_sfc": (-1e3, 4e4)},
    "pressure_at_hybrid_level": {"hya": (0.0, 0.2), "hyb": (0.0, 1.0), "psfc": (4e4, 1.1e5),
                                 "p0": Each(1e5)},
    "delta_pressure_1d": {"pressure_lev": (0.0, 1100.0)},
    "interpolate_columns": {"xp_flat": (0.0, 1100.0)},
}  # fmt: skip


def delta_pressure_calls(levels):
    return [(levels, 950.0), (levels[::-1].copy(), 950.0, 5.0)]


def interpolate_columns_calls(xp):
    # Four levels per column, the targets shared; the data are the levels' squares.
    n = len(xp) // 4 * 4
    targets = np.array([50.0, 300.0, 990.0, math.nan, OTHER_NANS[1], 1200.0])
    with np.errstate(over="ignore"):
        data = xp[:n] * xp[:n]
    return [(xp[:n], data, targets, 4, n // 4)]


# Functions without a scalar twin: name -> the argument tuples of its calls on one array.
UNTWINNED_CALLS = {"delta_pressure_1d": delta_pressure_calls,
                   "interpolate_columns": interpolate_columns_calls}  # fmt: skip


@dataclass(frozen=True)
class Variant:
    """An array function with its other arguments bound (a flag, a level, p0): its calls take
    the arrays only; `scalar` and `oracle` take the values of one element of those arrays."""

    id: str
    sig: Sig
    fixed: tuple  # (parameter index, value) of each argument that is not an array
    ranges: tuple  # (low, high) of each array's ordinary values, in parameter order

    def arguments(self, varying):
        if not self.fixed:
            return varying
        fixed, varying = dict(self.fixed), iter(varying)
        return [fixed[i] if i in fixed else next(varying) for i in range(len(self.sig.params))]

    def array(self, *arrays):
        return resolve(native, self.sig)(*self.arguments(arrays))

    def scalar(self, *values):
        return resolve(native, SIGS[self.sig.twin])(*self.arguments(values))

    def oracle(self, *values):
        return ORACLES[self.sig.quantity](*self.arguments(values))

    @property
    def column(self):
        """Position among the arrays of a grid's column; None for an element-wise form."""
        if self.sig.grid_column is None:
            return None
        arrays = [p for p, k in zip(self.sig.params, self.sig.kinds) if k == "a"]
        return arrays.index(self.sig.grid_column)

    def elements(self, arrays):
        """The values of each element of a call with these arrays, in the order of its result."""
        lists, c = [np.asarray(a).tolist() for a in arrays], self.column
        if c is None:
            return list(zip(*lists))
        column = lists.pop(c)
        return [(*row[:c], x, *row[c:]) for row in zip(*lists) for x in column]

    def element_arguments(self, arrays):
        """The argument tuples of the scalar forms for the elements of a call with these arrays."""
        rows = self.elements(arrays)
        if not self.fixed or not rows:
            return rows
        fixed, values = dict(self.fixed), iter(zip(*rows))
        return list(zip(*(itertools.repeat(fixed[i]) if i in fixed else next(values)
                          for i in range(len(self.sig.params)))))  # fmt: skip

    def twin_results(self, arrays):
        scalar = resolve(native, SIGS[self.sig.twin])
        rows = self.element_arguments(arrays)
        return np.array([scalar(*row) for row in rows], dtype=np.float64)

    def oracle_results(self, arrays):
        oracle = ORACLES[self.sig.quantity]
        rows = self.element_arguments(arrays)
        return np.array([oracle(*row) for row in rows], dtype=np.float64)


def range_problems(sig):
    """What the RANGES row of an array function lacks, or names that its function has not."""
    row = RANGES.get(sig.quantity)
    if row is None:
        return [f"no row {sig.quantity!r}"]
    if sig.twin is None:
        needed = {sig.params[0]}
    else:
        needed = {p for p, k in zip(sig.params, sig.kinds) if k in "af"}
    flags = {p for p, k in zip(sig.params, sig.kinds) if k == "b"}
    return ([f"{sig.quantity}: no {p}" for p in sorted(needed - set(row))]
            + [f"{sig.quantity}: no parameter {p}" for p in sorted(set(row) - needed - flags)])


def variants_of(sig):
    """An array form once for each choice of the values of its parameters other than arrays."""
    row = RANGES[sig.quantity]
    others = [i for i, k in enumerate(sig.kinds) if k != "a"]
    choices = [row.get(sig.params[i], Each(False, True)) for i in others]
    ranges = tuple(row[p] for p, k in zip(sig.params, sig.kinds) if k == "a")
    for picked in itertools.product(*choices):
        # The id names a choice only where there is one: a flag by its name when set.
        shown = [sig.params[i] if v is True else f"{sig.params[i]}={v!r}"
                 for i, v, vs in zip(others, picked, choices) if len(vs) > 1 and v is not False]
        yield Variant("-".join([sig.quantity, *shown]), sig, tuple(zip(others, picked)), ranges)


# Every array form with a twin, in each of its variants; one with an incomplete row in RANGES
# has none, and test_oracles says so.
VARIANTS = [v for sig in ARRAY_FUNCTIONS if sig.twin and not range_problems(sig)
            for v in variants_of(sig)]  # fmt: skip


def variants(submodule=None, quantity=None):
    return [v for v in VARIANTS if submodule in (None, v.sig.submodule)
            and quantity in (None, v.sig.quantity)]  # fmt: skip


def bind(sig, args):
    """The variant of an array form that a call with these arguments is, and its arrays."""
    fixed = tuple((i, a) for i, (a, k) in enumerate(zip(args, sig.kinds)) if k != "a")
    arrays = [a for a, k in zip(args, sig.kinds) if k == "a"]
    return Variant(sig.name, sig, fixed, ()), arrays


def expected_result(sig, args):
    """What a call of this function with these valid arguments returns, by its oracle."""
    oracle = ORACLES[sig.quantity]
    if sig.is_scalar:
        return oracle(*args)
    if sig.twin is None:
        return np.array(oracle(*args), dtype=np.float64)
    variant, arrays = bind(sig, args)
    return variant.oracle_results(arrays)


# --- comparing results ---------------------------------------------------------------------


def same_bits(a, b):
    """Exact equality of doubles or float64 arrays, bit for bit: NaN sign and payload included."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and bool(np.array_equal(a.view(np.uint64), b.view(np.uint64)))


def mismatches(got, want, inputs=None):
    """The first elements (input, got, wanted) that differ in their bits."""
    inputs = range(len(want)) if inputs is None else inputs
    return [(x, g, w) for x, g, w in zip(inputs, got, want) if not same_bits(g, w)][:5]


def columns(rows):
    """Argument rows to one float64 array per argument."""
    return [np.array(c, dtype=np.float64) for c in zip(*rows)]


def outcome(fn, *args):
    """What a call comes to: its result as result_outcome gives it, or the type name and the text
    of the exception it raised."""
    try:
        result = fn(*args)
    except BaseException as error:  # noqa: B036 - InternalFaultException derives from it only
        if not isinstance(error, Exception) and type(error).__name__ != "InternalFaultException":
            raise
        return type(error).__name__, str(error)
    return result_outcome(result)


def result_outcome(value):
    """The type name and the bytes of a float or an array that a call returns."""
    raw = struct.pack("=d", value) if type(value) is float else np.asarray(value).tobytes()
    return type(value).__name__, raw


# --- random inputs -----------------------------------------------------------------------

SPECIAL = [math.nan, *OTHER_NANS, math.inf, -math.inf, 0.0, -0.0]


def random_values(rng, n, low, high):
    """Mostly ordinary values in [low, high], some far outside, and the specials."""
    out = [rng.uniform(low, high) for _ in range(n * 7 // 10)]
    while len(out) < n - len(SPECIAL):
        out.append(rng.choice((-1.0, 1.0)) * 10.0 ** rng.uniform(-10.0, 308.0))
    out += SPECIAL
    rng.shuffle(out)
    return out


# --- worker counts ---------------------------------------------------------------------------

WORKER_LENGTHS = (0, 1, 2, 3, 5, 7, 64, 1000, 1001, 20011)


def worker_digest(submodule):
    """Every array form of the submodule against its scalar twin, at each of WORKER_LENGTHS (a grid
    of n // 40 + 1 rows by n // 20 columns), with NaNs and infinities among the inputs; asserts that
    they agree bit for bit and returns the digest of all results. Run in a fresh interpreter at
    each worker count."""
    digest = hashlib.sha256()
    for v in variants(submodule):
        rng = np.random.default_rng(zlib.crc32(v.id.encode()))
        for n in WORKER_LENGTHS:
            lengths = [n] * len(v.ranges)
            if v.column is not None:
                lengths = [n // 40 + 1] * len(v.ranges)
                lengths[v.column] = n // 20
            arrays = [rng.uniform(lo, hi, k) for (lo, hi), k in zip(v.ranges, lengths)]
            for a in arrays:
                a[::97] = np.nan
                a[5::101] = np.inf
            got, want = v.array(*arrays), v.twin_results(arrays)
            assert got.shape == want.shape, (v.id, n, got.shape)
            bad = np.flatnonzero(got.view(np.uint64) != want.view(np.uint64))[:5].tolist()
            assert not bad, (v.id, n, bad)
            digest.update(got.tobytes())
    return digest.hexdigest()


def assert_same_results_for_worker_counts(submodule, counts):
    """worker_digest of the submodule in a fresh interpreter at each worker count: the digests must
    all agree."""
    code = (f"import sys\nsys.path.insert(0, {str(TESTS)!r})\nimport conftest\n"
            f"print(conftest.worker_digest({submodule!r}))")  # fmt: skip
    digests = {k: run_python(code, TARVIX_NUM_THREADS=str(k)).strip() for k in counts}
    assert len(set(digests.values())) == 1, digests


def run_python(code, **env):
    """Run code in a fresh interpreter of this environment; returns stdout."""
    proc = subprocess.run(
        [sys.executable, "-c", code],
        env={**os.environ, **env},
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert proc.returncode == 0, proc.stderr
    return proc.stdout
