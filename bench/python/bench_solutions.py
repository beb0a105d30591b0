"""Solution tables against NumPy and dimod: building from sampler arrays, aggregation,
evaluation against a model, memory, and column removal.

Run after scripts/test:  .venv/bin/python -P bench/python/bench_solutions.py
With the peers:          $(scripts/bench-venv) -P bench/python/bench_solutions.py
dimod is optional (its rows are skipped without it). Implementations are interleaved within
one process and each figure is the median of 5 runs; memory figures come from child
processes, one per measurement. `--quick` runs smaller sizes once (a smoke test).
"""

import gc
import os
import random
import re
import statistics
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "build", "python"))

import zelk_model._zm as zm  # noqa: E402

try:
    import dimod
except ImportError:
    dimod = None

QUICK = "--quick" in sys.argv
REPEATS = 1 if QUICK else 5
V = zm.PyVtype


def scaled(n, quick):
    return quick if QUICK else n


def binary_env(n):
    env = zm.PyEnvironment()
    names = [f"x{i}" for i in range(n)]
    for name in names:
        zm.PyVariable(name, V.Binary, None, env)
    return env, names


def interleaved(cases):
    """Runs every (name, fn) of `cases` in turn, REPEATS times; the median seconds of each."""
    times = {name: [] for name, _ in cases}
    for _ in range(REPEATS):
        for name, fn in cases:
            gc.collect()
            start = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def report(title, medians, base):
    print(title)
    for name, t in medians.items():
        ratio = f"{t / medians[base]:6.2f}x {base}" if name != base else ""
        print(f"  {name:34s} {t * 1e3:9.1f} ms  {ratio}")


def numpy_unique(data):
    return np.unique(np.packbits(data != 0, axis=1), axis=0, return_counts=True)


def from_arrays(data, names, env):
    return zm.PySolution.from_arrays(data, names, env, None, None, None, None, None)


def bench_aggregated_build():
    rows, cols = scaled(2_000, 200), scaled(5_000, 500)
    env, names = binary_env(cols)
    rng = np.random.default_rng(1)
    # A sampler's output repeats rows: draw 1,500 distinct rows and repeat some of them.
    distinct = rng.integers(0, 2, size=(rows * 3 // 4, cols)).astype(np.float64)
    data = distinct[rng.integers(0, len(distinct), size=rows)]
    cases = [("zelk from_arrays (aggregated)", lambda: from_arrays(data, names, env)),
             ("numpy unique(packbits)", lambda: numpy_unique(data))]
    if dimod:
        cases.append(("dimod from_samples().aggregate()",
                      lambda: dimod.SampleSet.from_samples((data, names), "BINARY", 0).aggregate()))
    report(f"from_arrays {rows} x {cols} binaries, aggregated", interleaved(cases),
           "numpy unique(packbits)")


def bench_large_build():
    rows, cols = scaled(10_000, 1_000), scaled(12_948, 1_300)
    env, names = binary_env(cols)
    data = np.random.default_rng(2).integers(0, 2, size=(rows, cols)).astype(np.float64)
    cases = [("zelk from_arrays", lambda: from_arrays(data, names, env))]
    if dimod:
        cases.append(("dimod from_samples", lambda: dimod.SampleSet.from_samples(
            (data, names), "BINARY", 0)))
    report(f"from_arrays {rows} x {cols} binaries", interleaved(cases), "zelk from_arrays")


def evaluation_model(n_vars, n_cons, n_quad, seed=3):
    rng = random.Random(seed)
    m = zm.PyModel("eval", zm.PySense.Min, None)
    xs = [m.add_variable(f"x{i}", V.Binary) for i in range(n_vars)]
    lin = [rng.uniform(-1, 1) for _ in range(n_vars)]
    pairs = set()
    while len(pairs) < n_quad:
        i, j = rng.sample(range(n_vars), 2)
        pairs.add((min(i, j), max(i, j)))
    quad = [(i, j, rng.uniform(-1, 1)) for i, j in sorted(pairs)]
    m.objective = zm.quicksum(
        [c * x for c, x in zip(lin, xs)] + [c * xs[i] * xs[j] for i, j, c in quad])
    rows = []
    for k in range(n_cons):
        terms = rng.sample(range(n_vars), 50)
        coef = [rng.randint(1, 5) for _ in terms]
        rhs = float(sum(coef) // 2 + 10)
        m.add_constraint(zm.quicksum(c * xs[i] for c, i in zip(coef, terms)) <= rhs, f"c{k}")
        rows.append((terms, coef, rhs))
    return m, [x.name for x in xs], lin, quad, rows


def numpy_evaluation(data, lin, quad, rows, n_vars):
    packed, counts = np.unique(np.packbits(data != 0, axis=1), axis=0, return_counts=True)
    x = np.unpackbits(packed, axis=1, count=n_vars).astype(np.float64)
    q = np.zeros((n_vars, n_vars))
    for i, j, c in quad:
        q[i, j] += c
    energy = x @ np.asarray(lin) + np.einsum("ij,ij->i", x @ q, x)
    a = np.zeros((len(rows), n_vars))
    for k, (terms, coef, _) in enumerate(rows):
        a[k, terms] = coef
    feasible = np.all(x @ a.T <= np.asarray([r[2] for r in rows]), axis=1)
    return x[feasible], energy[feasible], counts[feasible]


def bench_evaluation():
    n_rows, n_vars = scaled(100_000, 5_000), 1_000
    m, names, lin, quad, rows = evaluation_model(n_vars, 100, 10_000)
    data = np.random.default_rng(4).integers(0, 2, size=(n_rows, n_vars)).astype(np.float64)
    # Sparse enough that about half the rows are feasible.
    data[:, ::2] = 0.0

    def ours():
        s = zm.PySolution.from_arrays(data, names, None, m, None, None, None, None)
        return m.evaluate(s).filter_feasible()

    cases = [("zelk from_arrays+evaluate+filter", ours),
             ("numpy unique+matmul+mask", lambda: numpy_evaluation(data, lin, quad, rows, n_vars))]
    medians = interleaved(cases)
    parts = interleaved([
        ("  of which from_arrays",
         lambda: zm.PySolution.from_arrays(data, names, None, m, None, None, None, None))])
    report(f"evaluate {n_rows} samples x {n_vars} binaries, 100 constraints, 10^4 quadratic terms",
           {**medians, **parts}, "numpy unique+matmul+mask")


def bench_remove_vars():
    n = scaled(100_000, 10_000)
    env, names = binary_env(n)
    data = np.zeros((1, n))
    sols = [from_arrays(data, names, env) for _ in range(REPEATS)]
    it = iter(sols)
    medians = interleaved([("zelk remove_vars", lambda: next(it).remove_vars(names))])
    report(f"remove_vars of {n} columns", medians, "zelk remove_vars")


# ---- memory, one child process per figure ------------------------------------------------


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def reset_peak():
    """Starts the peak resident size afresh (Linux), so the peak covers what follows."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_bytes():
    with open("/proc/self/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) * 1024


def child_bytes_per_value():
    rows, cols = scaled(20_000, 2_000), 2_000
    env, names = binary_env(cols)
    sol = zm.PySolution.from_random(0, 1, env, None, None)
    before = rss_bytes()
    sol = zm.PySolution.from_random(rows, 1, env, None, None)
    after = rss_bytes()
    assert len(sol) == rows
    print((after - before) / (rows * cols))


def pipeline_model():
    rng = random.Random(5)
    n_ints = scaled(2_000, 200)
    m = zm.PyModel("ints", zm.PySense.Min, None)
    xs = [m.add_variable(f"n{i}", V.Integer, 0, 15) for i in range(n_ints)]
    m.objective = zm.quicksum(rng.uniform(-1, 1) * x for x in xs)
    cons = []
    for k in range(scaled(500, 50)):
        terms = rng.sample(range(n_ints), 20)
        coef = [rng.randint(1, 9) for _ in terms]
        rhs = 40 * 9
        m.add_constraint(zm.quicksum(c * xs[i] for c, i in zip(coef, terms)) <= rhs, f"c{k}")
        cons.append((terms, coef, rhs))
    return m, n_ints, cons


def child_pipeline_ours():
    m, _, _ = pipeline_model()
    gc.collect()
    base = rss_bytes()
    reset_peak()
    pm = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(1.0)])
    ir = pm.run(m)
    names = [v.name for v in ir.model.variables()]
    rows = scaled(10_000, 1_000)
    # The samples as a sampler hands them over, without a float matrix of them all.
    sol = zm.PySolution.from_random(rows, 6, ir.model.environment, None, None)
    back = pm.backwards(sol, ir)
    assert len(back) > 0
    print(peak_bytes() - base, len(names))


def child_pipeline_dimod():
    _, n_ints, cons = pipeline_model()
    rng = random.Random(5)
    cqm = dimod.ConstrainedQuadraticModel()
    xs = [dimod.Integer(f"n{i}", lower_bound=0, upper_bound=15) for i in range(n_ints)]
    cqm.set_objective(sum(rng.uniform(-1, 1) * x for x in xs))
    for k, (terms, coef, rhs) in enumerate(cons):
        cqm.add_constraint(sum(c * xs[i] for c, i in zip(coef, terms)) <= rhs, label=f"c{k}")
    gc.collect()
    base = rss_bytes()
    reset_peak()
    bqm, invert = dimod.cqm_to_bqm(cqm, lagrange_multiplier=1.0)
    names = list(bqm.variables)
    rows = scaled(10_000, 1_000)
    data = np.random.default_rng(6).integers(0, 2, size=(rows, len(names)), dtype=np.int8)
    samples = dimod.SampleSet.from_samples((data, names), "BINARY", 0)
    del data
    back = [invert(s) for s in samples.samples()]
    assert len(back) == rows
    print(peak_bytes() - base, len(names))


def in_child(name):
    args = [sys.executable, "-P", __file__, "--child", name] + (["--quick"] if QUICK else [])
    out = subprocess.run(args, capture_output=True, text=True)
    if out.returncode != 0:
        return f"failed: {out.stderr.strip().splitlines()[-1] if out.stderr else out.returncode}"
    return out.stdout.split()


def bench_memory():
    print("memory")
    per_value = in_child("child_bytes_per_value")
    print(f"  bytes per stored binary value     {float(per_value[0]):9.2f}")
    ours = in_child("child_pipeline_ours")
    print(f"  zelk pipeline + map back, peak    {int(ours[0]) / 1e6:9.1f} MB "
          f"({ours[1]} binaries)")
    if dimod:
        theirs = in_child("child_pipeline_dimod")
        print(f"  dimod cqm_to_bqm + invert, peak   {int(theirs[0]) / 1e6:9.1f} MB "
              f"({theirs[1]} binaries)")


def main():
    if "--child" in sys.argv:
        globals()[sys.argv[sys.argv.index("--child") + 1]]()
        return
    print(f"numpy {np.__version__}, dimod {dimod.__version__ if dimod else 'not installed'}")
    bench_aggregated_build()
    bench_large_build()
    bench_evaluation()
    bench_remove_vars()
    bench_memory()


if __name__ == "__main__":
    main()
