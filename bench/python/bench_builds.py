"""Two builds of the module side by side on the steps whose tables hash names and ids.

Steps: LP and MPS read and write at 100,000 rows (the text of bench_translate.py), saving
and loading the model of bench_save_load.py with 20,000 constraints, PySolution.from_dict
and PySolution.decode of 100,000 names, and building an expression of 1,000,000 cubic
terms with quicksum.

    .venv/bin/python -P bench/python/bench_builds.py OLD_DIR NEW_DIR [--rounds 7]
        [--steps lp-read,...]
Each DIR is a build's python directory (build/python). Each round runs every step once per
build, each in a fresh process that times the median of 3 runs after one untimed run; the
builds alternate, so drift of the machine falls on both. Prints the median per build and
new/old.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = 100_000
CONSTRAINTS = 20_000
NAMES = 100_000
CUBIC_TERMS = 1_000_000
RUNS = 3


def lp_text():
    sys.path.insert(0, HERE)
    from bench_translate import lp_text as text
    return text(ROWS)


def sample():
    rng = random.Random(7)
    return {f"v{i}_{rng.randrange(10**9)}": float(rng.randint(0, 1)) for i in range(NAMES)}


def cubic_triples():
    rng = random.Random(3)
    n = 2_000
    return [(rng.randrange(n), rng.randrange(n), rng.randrange(n)) for _ in range(CUBIC_TERMS)], n


def prepare(zm, step, folder):
    """The callable that `step` times."""
    lp = os.path.join(folder, "model.lp")
    if step in ("lp-read", "lp-write", "mps-read", "mps-write"):
        model = zm.PyLpTranslator.to_zm(lp)
        mps = os.path.join(folder, f"model-{os.getpid()}.mps")
        zm.PyMpsTranslator.from_zm(model, mps)
        translator, source = ((zm.PyLpTranslator, lp) if step.startswith("lp")
                              else (zm.PyMpsTranslator, mps))
        if step.endswith("read"):
            return lambda: translator.to_zm(source)
        out = os.path.join(folder, f"out-{os.getpid()}.{step[:3]}")
        return lambda: translator.from_zm(model, out)
    if step in ("save", "load"):
        sys.path.insert(0, HERE)
        from bench_save_load import build_ours
        model = build_ours(zm, CONSTRAINTS)
        if step == "save":
            return model.encode
        blob = model.encode()
        return lambda: zm.PyModel.decode(blob)
    if step in ("from-dict", "decode"):
        data = sample()
        env = zm.PyEnvironment()
        with env:
            for name in data:
                zm.PyVariable(name, zm.PyVtype.Binary)
        make = lambda: zm.PySolution.from_dict(data, env, None, None, None, None, None)  # noqa
        if step == "from-dict":
            return make
        blob = make().encode()
        return lambda: zm.PySolution.decode(blob)
    if step == "cubic":
        triples, n = cubic_triples()
        model = zm.PyModel("cubic", zm.PySense.Min, None)
        x = [model.add_variable(f"x{i}") for i in range(n)]
        return lambda: zm.quicksum(x[a] * x[b] * x[c] for a, b, c in triples)
    raise SystemExit(f"unknown step {step}")


def worker(module_dir, step, folder):
    sys.path.insert(0, module_dir)
    import zelk_model._zm as zm
    run = prepare(zm, step, folder)
    run()
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    print(json.dumps(statistics.median(times)))


def timed(module_dir, step, folder):
    out = subprocess.run([sys.executable, "-P", __file__, "--worker", module_dir, step, folder],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


STEPS = ("lp-read", "lp-write", "mps-read", "mps-write", "save", "load", "from-dict", "decode",
         "cubic")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old", nargs="?")
    parser.add_argument("new", nargs="?")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--steps", default=",".join(STEPS))
    parser.add_argument("--worker", nargs=3, metavar=("MODULE", "STEP", "FOLDER"))
    args = parser.parse_args()
    if args.worker:
        worker(*args.worker)
        return
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "model.lp"), "w") as f:
            f.write(lp_text())
        for step in args.steps.split(","):
            times = {name: [] for name in builds}
            for _ in range(args.rounds):
                for name, module_dir in builds.items():
                    times[name].append(timed(module_dir, step, folder))
            old, new = (statistics.median(times[n]) for n in builds)
            print(f"{step:10s} old {old * 1e3:9.1f} ms  new {new * 1e3:9.1f} ms  "
                  f"new/old {new / old:.3f}", flush=True)


if __name__ == "__main__":
    main()
