"""The typed stubs of the module, as the build writes them next to it: stubtest finds no
difference between them and the built module, and mypy checks a user's program with them."""

import ast
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest
from test_guide import ROOT, examples

pytest.importorskip("mypy")

ALLOWLIST = ROOT / "python" / "stubs" / "stubtest_allowlist.txt"


def run_module(tmp_path, *args, path=None):
    """`python -m args...` in a scratch folder, against the module the suite tests: the build
    tree's (both for importing and for mypy's search) or else the installed package; `path`
    goes first on the module search path."""
    env = dict(os.environ)
    package_dir = os.environ.get("ZM_PACKAGE_DIR")
    if package_dir:
        env["PYTHONPATH"] = env["MYPYPATH"] = package_dir
    if path is not None:
        env["PYTHONPATH"] = os.pathsep.join(p for p in (str(path), env.get("PYTHONPATH")) if p)
    return subprocess.run([sys.executable, "-P", "-m", *args], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=900)


def test_stubtest_finds_no_difference_from_the_built_module(tmp_path):
    run = run_module(tmp_path, "mypy.stubtest", "--allowlist", str(ALLOWLIST),
                     "--mypy-config-file", os.devnull, "zelk_model._zm")
    assert run.returncode == 0, run.stdout + run.stderr


def mypy_errors(tmp_path, *files):
    run = run_module(tmp_path, "mypy", "--strict", "--no-incremental", *files)
    return [line for line in run.stdout.splitlines() if ": error:" in line], run.stdout


def one_program(document):
    """The python blocks of a document as the guide test runs them: in order, in one
    namespace, each at its line in the document."""
    text = ""
    for line, code, _ in examples(document):
        text += "\n" * (line - text.count("\n")) + code
    return text


def test_mypy_finds_no_error_in_correct_programs(tmp_path):
    """The guide's examples, the README quickstart, the tour and a program of the forms whose
    types follow the module's behaviour (results that depend on an argument, None where a
    result can be absent, the class PyUnbounded as a value, named constraints, capsules,
    cached analysis results) type-check under --strict."""
    (tmp_path / "guide.py").write_text(one_program(ROOT / "docs" / "guide.md"))
    _, quickstart, _ = examples(ROOT / "README.md")[0]
    (tmp_path / "quickstart.py").write_text(quickstart)
    (tmp_path / "tour.py").write_text((ROOT / "examples" / "tour.py").read_text())
    typed_use = pathlib.Path(__file__).with_name("typed_use.py")
    (tmp_path / "typed_use.py").write_text(typed_use.read_text())
    errors, out = mypy_errors(tmp_path, "guide.py", "quickstart.py", "tour.py", "typed_use.py")
    assert not errors, out


def test_typed_use_program_runs(tmp_path):
    run = run_module(tmp_path, "typed_use", str(tmp_path), path=pathlib.Path(__file__).parent)
    assert run.returncode == 0, run.stderr


def test_mypy_catches_mistakes_with_the_stubs(tmp_path):
    # Each line after the first seven is one mistake.
    (tmp_path / "mistakes.py").write_text(textwrap.dedent("""\
        from zelk_model._zm import (PyAnalysisCache, PyBounds, PyLpTranslator, PyModel,
                                    PyPassManager, PySense, PySolution)
        model = PyModel("m", PySense.Min, None)
        x = model.add_variable("x")
        drawn = PySolution.from_random(5, 1, None, model, None)
        run = PyPassManager([]).run(model)
        cache = PyAnalysisCache()
        name: int = x.name
        model.add_constraint(x <= 1, name=3)
        best: PySolution = model.deep_clone()
        print(drawn.best()[0])
        print(PyBounds.real().upper + 1)
        print(PyLpTranslator.from_zm(model, "m.lp").upper())
        print(run.cache["max-bias"].val)
        x <= (1, 2)
        drawn.runtime.total_seconds()
        del model.constraints["c"]
        """))
    errors, out = mypy_errors(tmp_path, "mistakes.py")
    assert sorted({int(e.split(":")[1]) for e in errors}) == list(range(8, 18)), out


# Programs that mypy must refuse, each wrong at run time too: a statement that the module
# refuses (TypeError, or its own error), or an annotated assignment whose value is not of the
# type it names. Each comes after REFUSED_SETUP, which types and runs.
REFUSED_SETUP = """\
from types import MappingProxyType
import numpy as np
from zelk_model._zm import PyBounds, PyExpression, PyModel, PySense, PySolution
model = PyModel("m", PySense.Min, None)
x, y = model.add_variable("x"), model.add_variable("y")
pair = x + y
"""
REFUSED = [
    # An ndarray is no number: with one on either side NumPy takes the operation over and gives
    # an array, and the module refuses one where it reads a number.
    "total: PyExpression = x + np.ones(2)",
    "scaled: PyExpression = np.ones(2) * pair",
    "model.add_constraint(pair <= np.ones(2))",
    "PyBounds(np.ones(2))",
    "PyExpression.const(np.ones(2))",
    "x ** np.arange(2)",
    # Slots that answer NotImplemented to everything.
    "2 ** x",
    "x < 1",
    "pair > 0",
    # A mapping other than a dict.
    "PySolution.from_dict(MappingProxyType({'x': 1}), None, model, None, None, None, None)",
    "PySolution.from_dicts([MappingProxyType({'x': 1})], None, model, None, None, None, None)",
    "pair.evaluate_sample(MappingProxyType({'x': 1, 'y': 0}))",
    "PySolution.from_counts(MappingProxyType({'10': 1}), model.environment, None, None, None,"
    " 'LTR', None, ['x', 'y'])",
    "PySolution([{'x': 1, 'y': 0}], None, None, None, None, None, MappingProxyType({'x': [True]}),"
    " None, None, model.environment, None)",
    # A value of a sample that is no number, and a count of a bit string that is no integer.
    "PySolution.from_dict({'x': '1', 'y': 0}, None, model, None, None, None, None)",
    "PySolution.from_dict({'x': None, 'y': 0}, None, model, None, None, None, None)",
    "PySolution.from_dict({'x': np.array([1.0, 0.0]), 'y': 0}, None, model, None, None, None,"
    " None)",
    "PySolution.from_dicts([{'x': [1], 'y': 0}], None, model, None, None, None, None)",
    "pair.evaluate_sample({'x': 'one', 'y': 0})",
    "PySolution.from_counts({'10': 1.5}, model.environment, None, None, None, 'LTR', None,"
    " ['x', 'y'])",
    # A str where the module takes a sequence.
    "PySolution.from_arrays(np.ones((1, 2)), 'xy', None, model, None, None, None, None)",
    "PySolution.from_counts({'10': 1}, model.environment, None, None, None, 'LTR', None, 'xy')",
]


@pytest.mark.parametrize("case", REFUSED)
def test_refused_program_is_wrong_at_run_time(case):
    from zelk_model._zm import PyZelkModelError

    namespace: dict = {}
    exec(REFUSED_SETUP, namespace)
    statement = ast.parse(case).body[0]
    if isinstance(statement, ast.AnnAssign):
        exec(case, namespace)
        named = eval(ast.unparse(statement.annotation), namespace)
        value = namespace[statement.target.id]
        assert not isinstance(value, named), f"{case}: {value!r}"
    else:
        with pytest.raises((TypeError, PyZelkModelError)):
            exec(case, namespace)


def test_mypy_refuses_what_the_module_refuses(tmp_path):
    program = REFUSED_SETUP + "\n".join(REFUSED) + "\n"
    (tmp_path / "refused.py").write_text(program)
    errors, out = mypy_errors(tmp_path, "refused.py")
    first = REFUSED_SETUP.count("\n") + 1
    assert sorted({int(e.split(":")[1]) for e in errors}) == list(
        range(first, first + len(REFUSED))), out
