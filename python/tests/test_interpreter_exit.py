"""A daemon thread inside the module when the interpreter exits ends as a pure-Python one
does, whatever Python code the module was running for it: the process exits with the
program's status, and nothing is reported."""

import os
import subprocess
import sys

import pytest

from child_env import child_env

WORKLOAD = os.path.join(os.path.dirname(__file__), "exit_workload.py")

# The exit meets the threads at another point of their loop in each run.
RUNS = 6


@pytest.mark.parametrize("loop", ["conversion", "generator", "predicate", "python_pass",
                                  "failing_pass", "condition", "pipeline", "metadata_text"])
def test_daemon_threads_in_the_module_end_quietly_at_exit(loop):
    for _ in range(RUNS):
        run = subprocess.run([sys.executable, "-P", WORKLOAD, loop], env=child_env(),
                             capture_output=True, text=True, timeout=120)
        assert (run.returncode, run.stderr) == (0, "")


@pytest.mark.parametrize("loop", ["condition", "pipeline", "conversion"])
def test_a_module_first_imported_by_an_atexit_callback_ends_its_threads_quietly(loop):
    # The interpreter runs no callback registered while the callbacks run.
    for _ in range(RUNS):
        run = subprocess.run([sys.executable, "-P", WORKLOAD, loop, "late"], env=child_env(),
                             capture_output=True, text=True, timeout=120)
        assert (run.returncode, run.stderr) == (0, "")


PAUSED_WORKLOAD = os.path.join(os.path.dirname(__file__), "exit_paused_workload.py")


@pytest.mark.parametrize("entry", ["finaliser", "pipeline"])
@pytest.mark.parametrize("where", ["thread", "greenlet"])
def test_an_entry_point_reached_by_the_last_collection_lets_the_interpreter_end(where, entry):
    """A call is paused with its state filed, so the entry point looks for its call stack."""
    run = subprocess.run([sys.executable, "-P", PAUSED_WORKLOAD, where, entry], env=child_env(),
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr) == (0, "")
