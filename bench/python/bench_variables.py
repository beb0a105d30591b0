"""Creating variables through the Python module.

Run after scripts/test: .venv/bin/python -P bench/python/bench_variables.py
"""

import os
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "build", "python"))

import zelk_model._zm as zm  # noqa: E402

N = 100_000


def create_variables():
    env = zm.PyEnvironment()
    for i in range(N):
        zm.PyVariable(f"x{i}", zm.PyVtype.Binary, env=env)
    return env


def create_in_context():
    with zm.PyEnvironment():
        for i in range(N):
            zm.PyVariable(f"x{i}", zm.PyVtype.Real)


def lookup(env):
    for i in range(N):
        env.get_variable(f"x{i}")


def main():
    env = create_variables()
    for name, fn in [
        ("create 1e5 variables (env=)", create_variables),
        ("create 1e5 variables (with)", create_in_context),
        ("get_variable 1e5 times", lambda: lookup(env)),
        ("f-string names only (baseline)", lambda: [f"x{i}" for i in range(N)]),
    ]:
        best = min(timeit.repeat(fn, number=1, repeat=5))
        print(f"{name:34s} {best * 1e3:8.1f} ms  {best / N * 1e9:7.0f} ns/op")


if __name__ == "__main__":
    main()
