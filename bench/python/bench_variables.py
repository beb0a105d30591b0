"""Creating variables and small expressions through the Python module.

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


def add_pairs(x, y):
    for _ in range(N):
        x + y


def add_number(x):
    for _ in range(N):
        x + 1.0


def grow_in_place(xs):
    e = zm.PyExpression(xs[0].environment)
    for v in xs:
        e += v
    return e


def main():
    env = create_variables()
    x, y = env.get_variable("x0"), env.get_variable("x1")
    xs = [env.get_variable(f"x{i}") for i in range(N)]
    for name, fn in [
        ("create 1e5 variables (env=)", create_variables),
        ("create 1e5 variables (with)", create_in_context),
        ("get_variable 1e5 times", lambda: lookup(env)),
        ("f-string names only (baseline)", lambda: [f"x{i}" for i in range(N)]),
        ("x + y, 1e5 times", lambda: add_pairs(x, y)),
        ("x + 1.0, 1e5 times", lambda: add_number(x)),
        ("e += x over 1e5 variables", lambda: grow_in_place(xs)),
        ("quicksum of 1e5 variables", lambda: zm.quicksum(xs)),
        ("empty loop (baseline)", lambda: [None for _ in range(N)]),
    ]:
        best = min(timeit.repeat(fn, number=1, repeat=5))
        print(f"{name:34s} {best * 1e3:8.1f} ms  {best / N * 1e9:7.0f} ns/op")


if __name__ == "__main__":
    main()
