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


def test_distributed_evaluation_matches_one_process():
    pytest.importorskip("dask.distributed")
    # Few variables, so that rows repeat within and across chunks and merging adds counts.
    run = run_example("distributed_evaluate.py", "--samples", "3000", "--variables", "12",
                      "--chunk", "400", "--workers", "2", "--reference-rows", "1000")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[1].startswith("2 workers: ")
    assert "samples 3000," in lines[2] and lines[2].endswith("identical to one process: True")
    assert int(lines[2].split()[1].rstrip(",")) < 3000, "no row repeated: nothing was merged"
