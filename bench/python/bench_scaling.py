"""How the everyday paths grow with their size.

Each path runs at n and 4n (best of three runs, of up to nine when short) and prints its
growth exponent, log4 of t(4n) / t(n): 1.0 is linear, 2.0 quadratic. n starts at a small size
and doubles until a run takes long enough to time well. Then each path runs at its target
size (10^5, or 10^6 for the paths that add terms to one expression; best of up to three runs
when short) and prints the time beside its target; a run whose time, extrapolated from the
exponent, exceeds the budget is skipped.

Run after scripts/test:
    .venv/bin/python -P bench/python/bench_scaling.py [--quick | --ladder] [--budget SECONDS]
        [PATH ...]
--quick measures the exponents only; --ladder prints the time per element over six sizes
instead; naming paths (or parts of their names) runs only those.
"""

import argparse
import math
import os
import random
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # idle BLAS threads would spin beside us

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "build", "python"))

import zelk_model._zm as zm  # noqa: E402

V = zm.PyVtype
MIN_SECONDS = 0.05  # a run at n must take this long for a stable exponent


def variables(n, vtype=V.Binary, bounds=None):
    env = zm.PyEnvironment()
    return env, [zm.PyVariable(f"x{i}", vtype, bounds, env=env) for i in range(n)]


# Every path is a setup, run outside the clock, returning the timed action.

def chain_terms(n):
    env, x = variables(n + 1)

    def run():
        e = zm.PyExpression(env)
        for i in range(n):
            e += x[i] * x[i + 1]
    return run


def linear_terms(order):
    def setup(n):
        env, x = variables(n)
        ids = list(range(n))
        if order == "random":
            random.Random(n).shuffle(ids)
        elif order == "descending":
            ids.reverse()

        def run():
            e = zm.PyExpression(env)
            for i in ids:
                e += 2.0 * x[i]
        return run
    return setup


def quicksum_linear(n):
    env, x = variables(n)
    ids = list(range(n))
    random.Random(n).shuffle(ids)
    return lambda: zm.quicksum(2.0 * x[i] for i in ids)


# The interpreter's share of the random-order paths: the same loops read x[i] over the same
# shuffled ids, but hand the library x[0] instead, so only Python itself visits the variable
# objects (and the int objects of the ids) in random memory order.
def linear_floor(n):
    env, x = variables(n)
    ids = list(range(n))
    random.Random(n).shuffle(ids)

    def run():
        e = zm.PyExpression(env)
        y = x[0]
        for i in ids:
            x[i]
            e += 2.0 * y
    return run


def quicksum_floor(n):
    env, x = variables(n)
    ids = list(range(n))
    random.Random(n).shuffle(ids)
    y = x[0]
    return lambda: zm.quicksum(x[i] and 2.0 * y for i in ids)  # a variable is always true


def quicksum_quadratic(n):
    env, x = variables(n)
    rng = random.Random(n)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(n)]
    return lambda: zm.quicksum(x[i] * x[j] for i, j in pairs)


def run_pass(make_pass, model):
    return lambda: make_pass().run(model, zm.PyAnalysisCache())


def binary_spin(n):
    # Built from arrays: the setup must not depend on how fast sums of products are.
    model = zm.PyBqmTranslator.to_zm(
        [f"s{i}" for i in range(n)], V.Spin, 0.0, np.full(n, 0.5), np.arange(n, dtype=np.uint64),
        np.ones(n - 1), np.arange(n - 1, dtype=np.uint64), np.arange(1, n, dtype=np.uint64),
        "chain")
    return run_pass(lambda: zm.PyBinarySpinPass(V.Binary, None), model)


def integer_to_binary(n):
    model = zm.PyModel("ints", zm.PySense.Min, None)
    k = [model.add_variable(f"n{i}", V.Integer, 0.0, 3.0) for i in range(n)]
    model.objective = zm.quicksum((i % 7 + 1.0) * v for i, v in enumerate(k))
    return run_pass(zm.PyIntegerToBinaryPass, model)


def objective_add(n):
    model = zm.PyModel("m", zm.PySense.Min, None)
    x = [model.add_variable(f"x{i}") for i in range(n)]

    def run():
        for v in x:
            model.objective += v
    return run


def constraints_add(n):
    model = zm.PyModel("m", zm.PySense.Min, None)
    cs = [model.add_variable(f"x{i}") <= 1 for i in range(n)]

    def run():
        for c in cs:
            model.constraints += c
    return run


def constraints_remove(n):
    model = zm.PyModel("m", zm.PySense.Min, None)
    for i in range(n):
        model.add_constraint(model.add_variable(f"x{i}") <= 1, f"c{i}")
    coll = model.constraints
    keys = [f"c{i}" for i in range(0, n, 2)]

    def run():
        for key in keys:
            coll.remove(key)
    return run


def solution_remove_vars(n):
    env, _ = variables(2 * n)
    names = [f"x{i}" for i in range(2 * n)]
    data = np.zeros((4, 2 * n))
    sol = zm.PySolution.from_arrays(data, names, env, None, None, None, None, None)
    gone = names[::2]
    return lambda: sol.remove_vars(gone)


def model_equal_contents(n):
    model = zm.PyModel("m", zm.PySense.Min, None)
    x = [model.add_variable(f"x{i}") for i in range(n)]
    for i in range(n):
        model.add_constraint(x[i] + x[(i + 1) % n] <= 1, f"c{i}")
    model.objective = zm.quicksum(x)
    other = model.deep_clone()
    return lambda: model.equal_contents(other)


# (name, setup, first n, target size, target seconds or None, target text)
PATHS = [
    ("e += x[i] * x[i+1], chain", chain_terms, 5_000, 100_000, 0.1, "< 0.1 s"),
    ("e += 2.0 * x[i], ascending ids", linear_terms("ascending"), 5_000, 1_000_000, None,
     "reference"),
    ("e += 2.0 * x[i], random ids", linear_terms("random"), 5_000, 1_000_000, None,
     "< 2x ascending"),
    ("  Python alone (x[i] read, x[0] added)", linear_floor, 5_000, 1_000_000, None,
     "reference"),
    ("e += 2.0 * x[i], descending ids", linear_terms("descending"), 5_000, 1_000_000, None, ""),
    ("quicksum(2.0 * x[i]), random ids", quicksum_linear, 5_000, 1_000_000, 0.5, "< 0.5 s"),
    ("  Python alone (x[i] read, x[0] summed)", quicksum_floor, 5_000, 1_000_000, None,
     "reference"),
    ("quicksum of random quadratic terms", quicksum_quadratic, 5_000, 1_000_000, None, ""),
    ("binary-spin pass, spin chain", binary_spin, 2_500, 100_000, 0.5, "< 0.5 s"),
    ("integer-to-binary pass, [0, 3]", integer_to_binary, 5_000, 100_000, 0.5, "< 0.5 s"),
    ("m.objective += x", objective_add, 5_000, 100_000, 0.1, "< 0.1 s"),
    ("m.constraints += c", constraints_add, 1_000, 100_000, 0.3, "< 0.3 s"),
    ("remove every second constraint", constraints_remove, 5_000, 100_000, 0.2, "< 0.2 s"),
    ("PySolution.remove_vars of n columns", solution_remove_vars, 5_000, 100_000, 0.1,
     "< 0.1 s"),
    ("PyModel.equal_contents, n constraints", model_equal_contents, 1_000, 100_000, 1.0,
     "< 1 s"),
]


def timed(setup, n, repeats):
    """The best of `repeats` runs; short runs are repeated more, as noise weighs more there."""
    best = math.inf
    k = 0
    while k < repeats or (best < 0.2 and k < 3 * repeats):
        action = setup(n)
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
        k += 1
    return best


def exponent_of(setup, first_n, cap):
    n = first_n
    t1 = timed(setup, n, 3)
    while t1 < MIN_SECONDS and 2 * n <= cap:
        n *= 2
        t1 = timed(setup, n, 3)
    t4 = timed(setup, 4 * n, 3)
    return n, t1, t4, math.log(t4 / t1, 4)


def ladder(chosen, budget):
    """A cost per element that grows while the data outgrows the caches and then settles is
    a memory effect; one that keeps growing at every step is a superlinear algorithm."""
    print(f"{'path':40s}  time per element (ns) at n = first size x 4^k")
    for name, setup, first_n, _, _, _ in chosen:
        cells = []
        n, t, k = first_n, None, 1.0
        for _ in range(6):
            if t is not None and t * 4 ** k > budget:
                cells.append(f"{n:>8d}: skipped")
                break
            t_next = timed(setup, n, 3)
            if t is not None:
                k = max(math.log(t_next / t, 4), 1.0)
            t = t_next
            cells.append(f"{n:>8d}: {t / n * 1e9:7.1f}")
            n *= 4
        print(f"{name:40s} " + "  ".join(cells), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="exponents only")
    parser.add_argument("--budget", type=float, default=60.0,
                        help="skip a target-size run predicted to take longer (seconds)")
    parser.add_argument("--ladder", action="store_true",
                        help="time per element over six sizes instead")
    parser.add_argument("paths", nargs="*", help="run only paths whose name contains one of these")
    args = parser.parse_args()
    chosen = [p for p in PATHS if not args.paths or any(s in p[0] for s in args.paths)]
    if args.ladder:
        ladder(chosen, args.budget)
        return

    print(f"{'path':40s} {'n':>8s} {'t(n) s':>9s} {'t(4n) s':>9s} {'exp':>5s}"
          + ("" if args.quick else f" {'size':>9s} {'t s':>9s}  target"))
    results = {}
    for name, setup, first_n, size, limit, text in chosen:
        n, t1, t4, k = exponent_of(setup, first_n, size)
        line = f"{name:40s} {n:8d} {t1:9.4f} {t4:9.4f} {k:5.2f}"
        if not args.quick:
            predicted = t4 * (size / (4 * n)) ** max(k, 1.0)
            if predicted > args.budget:
                line += f" {size:9d} {'skipped':>9s}  (predicted {predicted:.0f} s) {text}"
            else:
                t = timed(setup, size, 1)
                results[name] = t
                verdict = "" if limit is None else ("  ok" if t < limit else "  MISSED")
                line += f" {size:9d} {t:9.4f}  {text}{verdict}"
        print(line, flush=True)
    asc = results.get("e += 2.0 * x[i], ascending ids")
    rnd = results.get("e += 2.0 * x[i], random ids")
    alone = results.get("  Python alone (x[i] read, x[0] added)")
    if asc and rnd:
        print(f"random / ascending at 10^6 terms: {rnd / asc:.2f}x (target < 2x)"
              + (f"; Python alone / ascending: {alone / asc:.2f}x" if alone else ""))


if __name__ == "__main__":
    main()
