"""LP and MPS files and dense QUBO matrices, side by side with HiGHS, dimod and NumPy.

Run after scripts/test, with the plain venv (peers skipped) or the bench venv:
    .venv/bin/python -P bench/python/bench_translate.py
    $(scripts/bench-venv) -P bench/python/bench_translate.py
One process; the implementations of a step run in turn, and each figure is the median of
5 rounds after one untimed round. Ratios below 1 mean ours is faster.
"""

import os
import random
import statistics
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "build", "python"))

import zelk_model._zm as zm  # noqa: E402

try:
    import highspy
except ImportError:
    highspy = None
try:
    import dimod
except ImportError:
    dimod = None

ROUNDS = 5
TERMS = 10
SIZES = (100_000, 20_000)
QUBO_N = 2_000


def lp_text(n):
    """A linear model of n variables and n constraints of TERMS terms each: bounded reals,
    every tenth variable a general integer."""
    rng = random.Random(n)
    out = ["\\ Problem name: bench", "Minimize", " obj:"]
    out += [f" + {rng.randint(1, 99) / 8} x{i}" for i in range(n)]
    out.append("Subject To")
    for c in range(n):
        terms = " ".join(f"+ {rng.randint(1, 99) / 4} x{j}" for j in rng.sample(range(n), TERMS))
        out.append(f" c{c}: {terms} <= {rng.randint(10, 1000)}")
    out.append("Bounds")
    out += [f" 0 <= x{i} <= {rng.randint(1, 50)}" for i in range(n)]
    out.append("Generals")
    out += [f" x{i}" for i in range(0, n, 10)]
    out.append("End")
    return "\n".join(out) + "\n"


def median_times(steps):
    """steps: name -> callable. Runs each once untimed (the process's first large allocations
    and imports), then all in turn ROUNDS times; name -> median seconds."""
    for fn in steps.values():
        fn()
    times = {name: [] for name in steps}
    for _ in range(ROUNDS):
        for name, fn in steps.items():
            start = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def report(title, medians, ours="ours"):
    line = f"{title:44s}" + "".join(f" {k} {v * 1e3:8.1f} ms" for k, v in medians.items())
    others = [k for k in medians if k != ours]
    if others:
        line += "   " + " ".join(f"ours/{k} {medians[ours] / medians[k]:.2f}" for k in others)
    print(line, flush=True)


def new_highs():
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    return h


def highs_read(path):
    h = new_highs()
    status = h.readModel(path)
    if status == highspy.HighsStatus.kError:
        raise RuntimeError(f"HiGHS could not read {path}: {status}")
    return h


def bench_text_formats(n, folder):
    lp = os.path.join(folder, f"model{n}.lp")
    with open(lp, "w") as f:
        f.write(lp_text(n))
    model = zm.PyLpTranslator.to_zm(lp)
    assert model.num_constraints == n
    mps = os.path.join(folder, f"model{n}.mps")
    zm.PyMpsTranslator.from_zm(model, mps)
    highs = {"lp": highs_read(lp), "mps": highs_read(mps)} if highspy else None

    formats = (("lp", zm.PyLpTranslator, lp), ("mps", zm.PyMpsTranslator, mps))
    for ext, translator, source in formats:
        tag = f"{ext.upper()} {n} x {n} x {TERMS}"
        steps = {"ours": lambda: translator.to_zm(source)}
        if highs:
            steps["HiGHS"] = lambda: highs_read(source)
        report(f"{tag}: read", median_times(steps))

        ours_out = os.path.join(folder, f"ours{n}.{ext}")
        peer_out = os.path.join(folder, f"highs{n}.{ext}")
        steps = {"ours": lambda: translator.from_zm(model, ours_out)}
        if highs:
            steps["HiGHS"] = lambda: highs[ext].writeModel(peer_out)
        report(f"{tag}: write", median_times(steps))

        if highs:
            highs[ext].writeModel(peer_out)
            read = translator.to_zm(peer_out)
            assert read.num_constraints == n, read.num_constraints
            steps = {"ours": lambda: translator.to_zm(peer_out),
                     "HiGHS": lambda: highs_read(peer_out)}
            report(f"{tag}: read the file HiGHS wrote", median_times(steps))


def bench_qubo():
    m = np.random.default_rng(3).uniform(-1.0, 1.0, size=(QUBO_N, QUBO_N))

    def ours():
        model = zm.PyQuboTranslator.to_zm(m, None, None, None, None)
        return zm.PyQuboTranslator.from_zm(model).matrix

    def peer():
        bqm = dimod.BinaryQuadraticModel(m, "BINARY")
        ldata, (irow, icol, qdata), _ = bqm.to_numpy_vectors()
        dense = np.zeros((QUBO_N, QUBO_N))
        dense[irow, icol] = qdata
        dense[np.arange(QUBO_N), np.arange(QUBO_N)] = ldata
        return dense

    steps = {"ours": ours}
    if dimod:
        steps["dimod"] = peer
    steps["np.triu"] = lambda: np.triu(m).copy()
    report(f"QUBO {QUBO_N} x {QUBO_N}: matrix -> model -> matrix", median_times(steps))


def main():
    missing = [name for name, mod in (("highspy", highspy), ("dimod", dimod)) if mod is None]
    if missing:
        print(f"(peers not installed, skipped: {', '.join(missing)})")
    with tempfile.TemporaryDirectory() as folder:
        for n in SIZES:
            bench_text_formats(n, folder)
    bench_qubo()


if __name__ == "__main__":
    main()
