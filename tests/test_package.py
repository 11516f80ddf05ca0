"""The Python package around the compiled module: its re-exports and its type stubs."""

import ast
import importlib.metadata
import inspect
import tomllib
from pathlib import Path

import numpy as np
import pytest

import tarvix_native
import tarvix_native._tarvix_native as m
from conftest import PACKAGE, SUBMODULES, stub_functions


def test_package_reexports_the_compiled_submodules():
    from tarvix_native import gradient, interpolation, meteorology

    assert (meteorology, gradient, interpolation) == tuple(getattr(m, n) for n in SUBMODULES)
    assert tarvix_native.__all__ == SUBMODULES


def test_version_comes_from_the_package_metadata():
    assert tarvix_native.__version__ == importlib.metadata.version("tarvix_native")
    pyproject = Path(__file__).resolve().parent.parent / "pyproject.toml"
    if pyproject.exists():
        with pyproject.open("rb") as f:
            assert tarvix_native.__version__ == tomllib.load(f)["project"]["version"]


@pytest.mark.parametrize("name", SUBMODULES)
def test_stubs_match_the_module(name):
    sub = getattr(m, name)
    stub_all, functions = stub_functions(name)
    assert stub_all == sub.__all__
    assert sorted(functions) == sorted(sub.__all__)
    for fname, node in functions.items():
        real = inspect.signature(getattr(sub, fname))
        args = node.args
        assert [a.arg for a in args.args] == list(real.parameters), fname
        assert not (args.posonlyargs or args.kwonlyargs or args.vararg or args.kwarg), fname
        real_defaults = [
            p.default for p in real.parameters.values() if p.default is not inspect.Parameter.empty
        ]
        assert [ast.literal_eval(d) for d in args.defaults] == real_defaults, fname
        returns = ast.unparse(node.returns)
        assert returns == ("float" if fname.endswith("_scalar") else "NDArray[np.float64]"), fname
        assert ast.get_docstring(node), f"{fname} has no docstring"


def test_typed_marker_and_root_stub():
    assert (PACKAGE / "py.typed").exists()
    tree = ast.parse((PACKAGE / "_tarvix_native.pyi").read_text())
    imported = [a.asname for n in tree.body if isinstance(n, ast.ImportFrom) for a in n.names]
    assert sorted(imported) == sorted(SUBMODULES)


def flag_parameters():
    for name in SUBMODULES:
        for fname, node in stub_functions(name)[1].items():
            for arg in node.args.args:
                if "bool" in ast.unparse(arg.annotation):
                    yield name, fname, arg


@pytest.mark.parametrize(
    "name, fname, arg", list(flag_parameters()), ids=lambda v: getattr(v, "arg", v)
)
def test_flag_annotations_admit_what_the_functions_accept(name, fname, arg):
    annotation = eval(ast.unparse(arg.annotation), {"np": np})
    fn = getattr(getattr(m, name), fname)
    n_args = len(inspect.signature(fn).parameters)
    numbers = [1.0] * (n_args - 1) if fname.endswith("_scalar") else [np.ones(2)] * (n_args - 1)
    for flag in (True, np.True_, np.False_):
        assert isinstance(flag, annotation), (fname, arg.arg, type(flag))
        fn(*numbers, **{arg.arg: flag})
