"""The module's tables hash names and ids with a key drawn per process; nothing it returns,
writes or raises may depend on that key."""

import os
import subprocess
import sys

from child_env import child_env

WORKLOAD = os.path.join(os.path.dirname(__file__), "keyed_workload.py")


def workload_output(key):
    env = child_env()
    if key is not None:
        env["ZM_HASH_KEY"] = key
    return subprocess.run([sys.executable, "-P", WORKLOAD], env=env, capture_output=True,
                          text=True, check=True).stdout


def test_results_are_the_same_under_every_key():
    outputs = [workload_output(key) for key in ("1", "2", None)]
    assert "bqm" in outputs[0]
    assert outputs[1] == outputs[0]
    assert outputs[2] == outputs[0]
