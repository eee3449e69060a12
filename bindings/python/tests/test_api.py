"""Docstrings on every public name, and stubs that match the module."""

import ast
import os

import kem
import kem._kem

STUB = os.path.join(os.path.dirname(kem.__file__), "_kem.pyi")


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_every_public_name_has_a_docstring():
    for name in kem.__all__:
        obj = getattr(kem, name)
        if not isinstance(obj, tuple):
            assert (obj.__doc__ or "").strip(), name
    for name in public(dir(kem.Tracker)):
        assert (getattr(kem.Tracker, name).__doc__ or "").strip(), "Tracker." + name


def test_stubs_name_what_the_module_has():
    tree = ast.parse(open(STUB).read())
    top = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    assert public(top) == public(n for n in dir(kem._kem) if not n.startswith("__")) - {"Box", "BoxLike", "Frame"}
    (tracker,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Tracker"]
    members = {n.name for n in tracker.body if isinstance(n, ast.FunctionDef)}
    assert public(members) == public(dir(kem.Tracker)) - set(dir(object))


def test_the_namespace_holds_the_package_alone():
    assert {n for n in dir(kem) if not n.startswith("_")} == set(kem.__all__)


def test_reprs():
    r = kem.Result(id=1, box=(2, 3, 4, 5), tracked=True, confidence=100)
    assert repr(r) == "Result(id=1, box=(2, 3, 4, 5), tracked=True, confidence=100)"
    t = kem.Tracker(format="yuy2")
    assert repr(t) == "<kem.Tracker format='yuy2' max_objects=1 tracked=False confidence=0>"
    t.close()
    assert repr(t) == "<kem.Tracker, closed>"
