"""Building, encoding and hashing a model through the Python module.

Run after scripts/test: .venv/bin/python -P bench/python/bench_model.py
"""

import os
import random

import numpy as np
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "build", "python"))

import zelk_model._zm as zm  # noqa: E402

N_VARS = 10_000
N_CONSTRAINTS = 1_000
TERMS = 100


def build():
    rng = random.Random(7)
    model = zm.PyModel("bench", zm.PySense.Min, None)
    xs = [model.add_variable(f"x{i}", zm.PyVtype.Integer, upper=10) for i in range(N_VARS)]
    model.objective = zm.quicksum(rng.random() * x for x in xs)
    for c in range(N_CONSTRAINTS):
        row = rng.sample(xs, TERMS)
        model.add_constraint(zm.quicksum(rng.randint(1, 9) * x for x in row) <= 50, f"c{c}")
    return model


def timed(name, fn):
    start = time.perf_counter()
    result = fn()
    print(f"{name:44s} {(time.perf_counter() - start) * 1e3:8.1f} ms")
    return result


def main():
    model = timed(f"build ({N_VARS} vars, {N_CONSTRAINTS} x {TERMS}-term constraints)", build)
    blob = timed("encode (compressed)", model.encode)
    timed("decode", lambda: zm.PyModel.decode(blob))
    timed("hash", model.hash)
    timed("str (listing)", lambda: str(model))
    timed("deep_clone", model.deep_clone)
    print(f"blob: {len(blob) / 1e6:.2f} MB")
    rows = 1_000
    names = [v.name for v in model.variables()]
    data = np.random.default_rng(1).integers(0, 11, size=(rows, len(names))).astype(np.float64)
    sol = timed(f"from_arrays ({rows} x {len(names)})",
                lambda: zm.PySolution.from_arrays(data, names, None, model, None, None, None, None))
    timed("objective.evaluate on it", lambda: model.objective.evaluate(sol))
    timed("model.evaluate on it", lambda: model.evaluate(sol))
    timed("best", sol.best)


if __name__ == "__main__":
    main()
