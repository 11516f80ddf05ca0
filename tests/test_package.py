"""The Python package around the compiled module: its re-exports and its type stubs."""

import ast
import inspect
from pathlib import Path

import pytest

import tarvix_native
import tarvix_native._tarvix_native as m

PACKAGE = Path(tarvix_native.__file__).parent
SUBMODULES = ["meteorology", "gradient", "interpolation"]


def test_package_reexports_the_compiled_submodules():
    from tarvix_native import gradient, interpolation, meteorology

    assert (meteorology, gradient, interpolation) == tuple(getattr(m, n) for n in SUBMODULES)
    assert tarvix_native.__all__ == SUBMODULES


def stub_functions(name):
    tree = ast.parse((PACKAGE / f"{name}.pyi").read_text())
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    stub_all = next(
        ast.literal_eval(n.value)
        for n in tree.body
        if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"
    )
    return stub_all, functions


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
