"""The typed stubs of the module, as the build writes them next to it: stubtest finds no
difference between them and the built module, and mypy checks a user's program with them."""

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
