"""The typed stubs of the module, as the build writes them next to it: stubtest finds no
difference between them and the built module, and mypy checks a user's program with them."""

import os
import subprocess
import sys
import textwrap

import pytest
from test_guide import ROOT, examples

pytest.importorskip("mypy")

ALLOWLIST = ROOT / "python" / "stubs" / "stubtest_allowlist.txt"


def run_module(tmp_path, *args):
    """`python -m args...` in a scratch folder, against the module the suite tests: the build
    tree's (both for importing and for mypy's search) or else the installed package."""
    env = dict(os.environ)
    package_dir = os.environ.get("ZM_PACKAGE_DIR")
    if package_dir:
        env["PYTHONPATH"] = env["MYPYPATH"] = package_dir
    return subprocess.run([sys.executable, "-P", "-m", *args], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=900)


def test_stubtest_finds_no_difference_from_the_built_module(tmp_path):
    run = run_module(tmp_path, "mypy.stubtest", "--allowlist", str(ALLOWLIST),
                     "--mypy-config-file", os.devnull, "zelk_model._zm")
    assert run.returncode == 0, run.stdout + run.stderr


def test_mypy_checks_programs_with_the_stubs(tmp_path):
    _, quickstart, _ = examples(ROOT / "README.md")[0]
    (tmp_path / "quickstart.py").write_text(quickstart)
    # Mistakes the stubs must catch: each line after the first three is one.
    (tmp_path / "mistakes.py").write_text(textwrap.dedent("""\
        from zelk_model._zm import PyModel, PySense, PySolution
        model = PyModel("m", PySense.Min, None)
        x = model.add_variable("x")
        name: int = x.name
        model.add_constraint(x <= 1, name=3)
        best: PySolution = model.deep_clone()
        """))
    run = run_module(tmp_path, "mypy", "--strict", "--no-incremental", "quickstart.py",
                     "mistakes.py")
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert [e.split(":")[:2] for e in errors] == [
        ["mistakes.py", "4"], ["mistakes.py", "5"], ["mistakes.py", "6"]], run.stdout
