"""The module's tables hash names and ids with a key drawn per process; nothing it returns,
writes or raises may depend on that key. ZM_HASH_KEY fixes the key; a value that cannot be
read as one fails the import rather than leave the key random without a word."""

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


def import_with_key(key):
    env = child_env()
    env["ZM_HASH_KEY"] = key
    return subprocess.run([sys.executable, "-P", "-c", "import zelk_model._zm"], env=env,
                          capture_output=True, text=True)


def test_a_malformed_key_fails_the_import_naming_it():
    for key, shown in [("0x2a", "0x2a"), (" 42", " 42"), ("forty-two", "forty-two"),
                       ("42 ", "42 "), ("18446744073709551616", "18446744073709551616"),
                       ("-1", "-1"), ("4\x1b2", "4\\u{1b}2")]:
        result = import_with_key(key)
        assert result.returncode != 0, key
        expected = f"ValueError: ZM_HASH_KEY is '{shown}', not a decimal number"
        assert expected in result.stderr, result.stderr


def test_a_well_formed_or_empty_key_imports():
    for key in ("42", "007", "18446744073709551615", ""):
        result = import_with_key(key)
        assert result.returncode == 0, (key, result.stderr)
