"""Recursion that passes through the module's calls into the caller's code ends in
RecursionError at any depth, never in a crash: the module refuses the next call while the
thread's stack still has room to raise it."""

import os
import subprocess
import sys

import pytest

from child_env import child_env

WORKLOAD = os.path.join(os.path.dirname(__file__), "recursion_workload.py")


@pytest.mark.parametrize("shape", ["through_float", "through_pass", "through_predicate"])
def test_recursion_through_the_module_ends_in_recursion_error(shape):
    run = subprocess.run([sys.executable, "-P", WORKLOAD, shape], env=child_env(),
                         capture_output=True, text=True, timeout=600)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout.split()[1] == "True", run.stdout
