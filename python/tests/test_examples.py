"""The examples run as a user runs them: in a process of their own, against the built module."""

import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def run_example(name, *args):
    env = dict(os.environ)
    # The worker processes of the Dask example import the module too, so the build tree goes
    # on their path through the environment, not through sys.path.
    if os.environ.get("ZM_PACKAGE_DIR"):
        env["PYTHONPATH"] = os.pathsep.join(
            p for p in (os.environ["ZM_PACKAGE_DIR"], env.get("PYTHONPATH")) if p)
    return subprocess.run([sys.executable, str(ROOT / "examples" / name), *args], env=env,
                          cwd=ROOT, capture_output=True, text=True, timeout=300)


def test_distributed_evaluation_matches_one_process_and_the_merged_table():
    pytest.importorskip("dask.distributed")
    # Few variables, so that rows repeat within and across chunks and merging adds counts.
    results = []
    for variant in [], ["--merge-table"]:
        run = run_example("distributed_evaluate.py", "--samples", "3000", "--variables", "8",
                          "--chunk", "400", "--workers", "2", *variant)
        assert run.returncode == 0, run.stderr
        lines = run.stdout.splitlines()
        assert lines[1].startswith("distributed over 2 workers: ")
        assert [line.split(":")[0] for line in lines[2:5]] == [
            "one process", "ratio", "client peak RSS"]
        assert lines[5].startswith("samples 3000, ")
        assert lines[5].endswith("identical to one process: True")
        results.append(lines[5])
    # The merged summaries tell what the summary of the merged table tells.
    assert results[0] == results[1]
    seen = int(results[0].split("(seen ")[1].split()[0])
    assert seen > 1, "the best row was not counted across chunks"
