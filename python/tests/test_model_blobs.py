"""Model blobs and hashes stay those recorded from the whole-buffer encoder (before blobs were
written as streams), on models of every shape: removed variables, inverted twins, quadratic
and higher-order terms, empty parts, and ids high enough for long runs of zeros.

The record is python/tests/data/model_blobs.json. To write it again from a build:
    .venv/bin/python -P python/tests/test_model_blobs.py --record BUILD/python
"""

import hashlib
import json
import os
import random
import sys

import pytest

RECORD = os.path.join(os.path.dirname(__file__), "data", "model_blobs.json")

if __name__ == "__main__":
    sys.path.insert(0, sys.argv[2])

import zelk_model._zm as zm  # noqa: E402

V = zm.PyVtype
S = zm.PySense


def empty_model():
    return zm.PyModel("", S.Min, None)


def variables_only():
    m = zm.PyModel("vars", S.Max, None)
    m.add_variable("b")
    m.add_variable("i", V.Integer, -2, 7)
    m.add_variable("r", V.Real, zm.PyUnbounded, 1.5)
    return m


def constraints_without_objective():
    m = zm.PyModel("no objective", S.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(6)]
    m.add_constraint(x[0] + 2 * x[5] <= 1, "a")
    m.add_constraint(x[2] * x[3] >= 0, "b")
    m.add_constraint(zm.PyExpression.const(0.0, m.environment) <= 1, "empty lhs")
    return m


def objective_without_constraints():
    m = zm.PyModel("no constraints", S.Max, None)
    x = [m.add_variable(f"x{i}") for i in range(5)]
    m.objective = 1.5 + 2 * x[0] - x[4] + 3 * x[1] * x[2]
    return m


def twins_and_higher_order():
    m = zm.PyModel("twins", S.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    z = m.add_variable("z", V.Integer, -3, 5)
    s = m.add_variable("s", V.Spin)
    r = m.add_variable("r", V.Real, zm.PyUnbounded, 2.5)
    m.objective = x * y * z + 2 * ~x + ~x * y - 0.5 * s * r + x * y * z * s + 3
    cancelled = x * y
    cancelled += -1 * (x * y)
    m.add_constraint(cancelled <= 1, "cancelled")
    m.add_constraint(~y <= 1, "twin alone")
    m.add_constraint(~x * ~y + r >= -1, "twins paired")
    return m


def removed_variables():
    m = zm.PyModel("removed", S.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(40)]
    zero = zm.PyExpression.const(0.0, m.environment)
    for i in (0, 7, 8, 9, 39):
        m.substitute(x[i], zero)
    later = [m.add_variable(f"later{i}", V.Integer, 0, i + 1) for i in range(5)]
    m.objective = x[1] + 2 * x[38] + later[4] * x[10]
    m.add_constraint(later[0] + x[20] <= 3, "c0")
    m.add_constraint(later[4] - x[2] == 0, "c1")
    return m


def sparse_high_ids():
    """Runs of zeros far longer than a compressed block, between few stored ids."""
    rng = random.Random(5)
    m = zm.PyModel("sparse", S.Min, None)
    x = [m.add_variable(f"x{i}") for i in range(40_000)]
    m.objective = 3 * x[-1] + x[17] * x[30_000]
    for c in range(8):
        m.add_constraint(zm.quicksum(rng.randint(1, 9) * v for v in rng.sample(x, 5)) <= 4,
                         f"c{c}")
    m.add_constraint(x[-1] <= 1, "last")
    m.add_constraint(x[5] * x[39_000] + x[20_000] * x[20_001] * x[20_002] >= 1, "products")
    return m


def random_model(seed):
    """Random variables, some removed, and random terms of every degree over them."""
    rng = random.Random(seed)
    m = zm.PyModel(f"random {seed}", rng.choice([S.Min, S.Max]), None)
    xs = []
    for i in range(rng.randint(1, 3000)):
        kind = rng.random()
        if kind < 0.6:
            xs.append(m.add_variable(f"b{i}"))
        elif kind < 0.7:
            xs.append(m.add_variable(f"s{i}", V.Spin))
        elif kind < 0.85:
            xs.append(m.add_variable(f"n{i}", V.Integer, rng.randint(-5, 0), rng.randint(1, 9)))
        else:
            xs.append(m.add_variable(f"r{i}", V.Real, zm.PyUnbounded, rng.random()))
    zero = zm.PyExpression.const(0.0, m.environment)
    removed = rng.sample(range(len(xs)), len(xs) // 10)
    for k in removed:
        m.substitute(xs[k], zero)
    xs = [v for k, v in enumerate(xs) if k not in set(removed)]
    if not xs:
        return m
    binaries = [v for v in xs if v.vtype == V.Binary]

    def term():
        degree = rng.choice([0, 1, 1, 1, 2, 2, 3])
        coefficient = rng.choice([1, -1, 0.5, rng.uniform(-9, 9)])
        if binaries and rng.random() < 0.2:
            product = ~rng.choice(binaries)
        else:
            product = coefficient * rng.choice(xs)
        for _ in range(degree - 1):
            product = product * rng.choice(xs)
        return product if degree else zm.PyExpression.const(coefficient, m.environment)

    def expression(n):
        e = zm.PyExpression.const(rng.choice([0.0, 0.0, rng.uniform(-5, 5)]), m.environment)
        for _ in range(n):
            e += term()
        return e

    if rng.random() < 0.8:
        m.objective = expression(rng.randint(0, 40))
    for c in range(rng.randint(0, 30)):
        comparison = rng.choice(["<=", ">=", "=="])
        lhs, rhs = expression(rng.randint(0, 8)), rng.randint(-3, 3)
        made = {"<=": lhs <= rhs, ">=": lhs >= rhs, "==": lhs == rhs}[comparison]
        m.add_constraint(made, f"c{c}")
    return m


CASES = {
    "empty model": empty_model,
    "variables only": variables_only,
    "constraints without objective": constraints_without_objective,
    "objective without constraints": objective_without_constraints,
    "twins and higher order": twins_and_higher_order,
    "removed variables": removed_variables,
    "sparse high ids": sparse_high_ids,
    **{f"random {seed}": (lambda seed=seed: random_model(seed)) for seed in range(12)},
}


def digest(model):
    raw = model.encode(compress=False)
    return {"length": len(raw), "sha256": hashlib.sha256(raw).hexdigest(), "hash": model.hash()}


@pytest.fixture(scope="module")
def recorded():
    with open(RECORD) as f:
        return json.load(f)


@pytest.mark.parametrize("name", CASES)
def test_blobs_and_hashes_are_the_recorded_ones(recorded, name):
    model = CASES[name]()
    assert digest(model) == recorded[name]
    # Reading drops stored zeros, so the model read back from the plain blob is the measure.
    again = zm.PyModel.decode(model.encode(compress=False)).encode(compress=False)
    for blob in (model.encode(), model.encode(level=1), model.encode(level=19)):
        back = zm.PyModel.decode(blob)
        assert back.equal_contents(model)
        assert back.encode(compress=False) == again


if __name__ == "__main__":
    assert sys.argv[1] == "--record", __doc__
    os.makedirs(os.path.dirname(RECORD), exist_ok=True)
    with open(RECORD, "w") as f:
        json.dump({name: digest(make()) for name, make in CASES.items()}, f, indent=1)
        f.write("\n")
