"""Shape of the extension module: submodules, members, function objects, import rules."""

import importlib
import inspect
import re
import sys
import types

import pytest

import tarvix_native._tarvix_native as m
from conftest import FUNCTIONS, SUBMODULES, resolve, run_python

# The docstrings that the compiled functions carry after their signatures; the others have none.
DOCS = {
    "temp_extrapolate_array":
        "Extrapolate temperature for arrays: one level against arrays of "
        "t_bot, p_sfc, ps, phi_sfc.",
    "geo_height_extrapolate_array": "Extrapolate geopotential height for arrays.",
    "pressure_at_hybrid_levels_array":
        "Compute pressure at hybrid levels for all levels and surface pressures.\n"
        "hya, hyb: 1D arrays of hybrid coefficients.\n"
        "psfc: 1D array of surface pressures.\n"
        "Returns flattened array of shape (len(hya) * len(psfc)).",
    "delta_pressure_1d": "Delta pressure for 1D pressure levels.",
    "interpolate_columns":
        "Batch vertical interpolation across many columns (columns run in parallel).\n"
        "xp_flat and data_flat are column-major: (nlev_in * ncols).\n"
        "Returns flattened (nlev_out * ncols) column-major.",
}  # fmt: skip


def public_names(module):
    return {k for k in vars(module) if not (k.startswith("__") and k.endswith("__"))}


def test_root_module_holds_only_the_three_submodules():
    assert m.__name__ == "tarvix_native._tarvix_native"
    assert m.__doc__ == ""
    assert type(m.__all__) is list
    assert m.__all__ == SUBMODULES
    # No functions of its own: every public member is one of the submodules.
    assert public_names(m) == set(SUBMODULES)


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_members(name):
    sub = getattr(m, name)
    assert type(sub) is types.ModuleType
    assert sub.__name__ == name
    assert sub.__doc__ is None
    assert type(sub.__all__) is list
    assert sub.__all__ == [s.name for s in FUNCTIONS if s.submodule == name]
    assert public_names(sub) == set(sub.__all__)


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_is_an_attribute_only(name):
    sub = getattr(m, name)
    assert not any(v is sub for v in sys.modules.values())
    with pytest.raises(ImportError):
        importlib.import_module(f"tarvix_native._tarvix_native.{name}")
    # The failed import must not have created anything either.
    assert f"tarvix_native._tarvix_native.{name}" not in sys.modules


@pytest.mark.parametrize("sig", FUNCTIONS, ids=str)
def test_function_object(sig):
    sub = getattr(m, sig.submodule)
    f = resolve(m, sig)
    assert type(f) is types.BuiltinFunctionType
    assert f.__name__ == sig.name
    assert f.__module__ == sig.submodule
    assert f.__self__ is sub
    assert f.__doc__ == DOCS.get(sig.name)
    assert f.__text_signature__ == sig.text_signature
    params = list(inspect.signature(f).parameters.values())
    assert [p.name for p in params] == list(sig.params)
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params)
    assert [p.default is inspect.Parameter.empty for p in params] == [
        i < sig.n_required for i in range(len(params))
    ]


def test_import_leaves_subnormals_alone():
    # A fast-math build would switch on flush-to-zero for the whole process.
    assert sys.float_info.min / 2 != 0.0


def test_reimport_returns_the_cached_module():
    out = run_python(
        "import sys\n"
        "import tarvix_native._tarvix_native as a\n"
        "g = a.gradient\n"
        "del sys.modules['tarvix_native._tarvix_native']\n"
        "import tarvix_native._tarvix_native as b\n"
        "assert b is a, (a, b)\n"
        "assert b.gradient is g\n"
        "print(b.__all__, b.gradient.__all__ == g.__all__, len(g.__all__))\n"
    )
    assert out.split("\n")[0] == "['meteorology', 'gradient', 'interpolation'] True 6"


SUBINTERP_PRELUDE = (
    "import _xxsubinterpreters as si\n"
    "def in_sub(code):\n"
    "    i = si.create(isolated=False)\n"
    "    try:\n"
    "        si.run_string(i, code)\n"
    "    except si.RunFailedError as e:\n"
    "        return str(e)\n"
    "    finally:\n"
    "        si.destroy(i)\n"
    "    return 'ok'\n"
)


def assert_subinterpreter_refusal(text):
    assert "ImportError" in text, text
    assert re.search(r"sub-?interpreters?", text, re.IGNORECASE), text


def test_second_interpreter_is_refused_after_main():
    out = run_python(
        SUBINTERP_PRELUDE + "import tarvix_native._tarvix_native as m\n"
        "print(in_sub('import tarvix_native._tarvix_native'))\n"
        # The first id is never cleared: a second attempt fails the same way.
        "print(in_sub('import tarvix_native._tarvix_native'))\n"
        # The main interpreter is not disturbed by the refusals.
        "print(m.gradient.rad_lat_wgs84_scalar(0.0))\n"
    )
    first, second, value = out.splitlines()
    assert_subinterpreter_refusal(first)
    assert_subinterpreter_refusal(second)
    assert value == "6378137.0"


def test_main_interpreter_is_refused_after_a_subinterpreter():
    out = run_python(
        SUBINTERP_PRELUDE + "print(in_sub('import tarvix_native._tarvix_native'))\n"
        "try:\n"
        "    import tarvix_native._tarvix_native\n"
        "except ImportError as e:\n"
        "    print('ImportError:', e)\n"
        "else:\n"
        "    print('imported')\n"
    )
    sub, main = out.splitlines()
    assert sub == "ok"
    assert_subinterpreter_refusal(main)
