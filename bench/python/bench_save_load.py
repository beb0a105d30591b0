"""Saving, loading and hashing a large sparse model, side by side with dimod.

The model: 100,000 binaries, a linear objective over all of them, and N constraints of 10
terms each over random variables (N = 2,000 and 20,000). Ours: `encode()`,
`PyModel.decode()` and `hash()`; dimod: `ConstrainedQuadraticModel.to_file()` and
`from_file()`. `hash()` is compared with its floor, CPython's `hash()` (SipHash-1-3) of a
bytes object as long as the hash message, timed on a new 512 MiB `bytes(n)` and scaled.

Run after scripts/test, with the bench venv (dimod skipped without it):
    $(scripts/bench-venv) -P bench/python/bench_save_load.py [--sizes 2000,20000] [--module DIR]
        [--skip ours-save,ours-load,ours-hash,dimod]
--module points at another build's python directory (to compare builds); --skip leaves
steps out (a build that holds whole payloads cannot save 20,000 constraints). Times are
medians of interleaved rounds after one untimed round, all in one process. Peak memory is
measured in a fresh process per side and step: the highest resident size while the step
runs, above the resident size once the model (or, for loading, the blob) is in memory.
A compressed blob is read one expression at a time, so loading runs at every size.
"""

import argparse
import gc
import io
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VARIABLES = 100_000
TERMS = 10
FLOOR_BYTES = 512 << 20


def import_ours(module_dir):
    sys.path.insert(0, module_dir)
    import zelk_model._zm as zm
    return zm


def import_dimod():
    try:
        import dimod
    except ImportError:
        return None
    return dimod


def rows(constraints):
    """The constraints as (variable indices, coefficients), the objective's coefficients."""
    rng = random.Random(1)
    objective = [rng.randint(1, 9) for _ in range(VARIABLES)]
    return objective, [(rng.sample(range(VARIABLES), TERMS), [rng.randint(1, 9)
                                                              for _ in range(TERMS)])
                       for _ in range(constraints)]


def build_ours(zm, constraints):
    objective, cs = rows(constraints)
    model = zm.PyModel("bench", zm.PySense.Min, None)
    x = [model.add_variable(f"x{i}") for i in range(VARIABLES)]
    model.objective = zm.quicksum(c * v for c, v in zip(objective, x))
    for k, (ids, coefficients) in enumerate(cs):
        model.add_constraint(zm.quicksum(c * x[i] for c, i in zip(coefficients, ids)) <= 5,
                             f"c{k}")
    return model


def build_dimod(dimod, constraints):
    objective, cs = rows(constraints)
    cqm = dimod.ConstrainedQuadraticModel()
    names = [f"x{i}" for i in range(VARIABLES)]
    cqm.add_variables("BINARY", names)
    cqm.set_objective(zip(names, objective))
    for k, (ids, coefficients) in enumerate(cs):
        cqm.add_constraint_from_iterable([(names[i], c) for c, i in zip(coefficients, ids)],
                                         "<=", rhs=5, label=f"c{k}")
    return cqm


def dense_bytes(constraints):
    """About the length of the payload and of the hash message: 9 bytes per id up to each
    expression's largest id (a flag and a double), whose other fields are negligible."""
    _, cs = rows(constraints)
    return 9 * (VARIABLES + sum(max(ids) + 1 for ids, _ in cs))


# ---- peak memory, in a fresh process ---------------------------------------------------

def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def worker(side, step, constraints, blob_path, module_dir):
    """Prints the peak resident size above the start of `step`, in MB."""
    if side == "ours":
        zm = import_ours(module_dir)
        if step == "load":
            with open(blob_path, "rb") as f:
                blob = f.read()
            run = lambda: zm.PyModel.decode(blob)  # noqa: E731
        else:
            model = build_ours(zm, constraints)
            run = model.encode if step == "save" else model.hash
    else:
        dimod = import_dimod()
        if step == "load":
            with open(blob_path, "rb") as f:
                blob = f.read()
            run = lambda: dimod.ConstrainedQuadraticModel.from_file(io.BytesIO(blob))  # noqa
        else:
            cqm = build_dimod(dimod, constraints)
            run = cqm.to_file
    gc.collect()
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the present size
    result = run()
    peak = status_kib("VmHWM")
    del result
    print(json.dumps({"peak_mb": (peak - before) / 1024}))


def peak_mb(side, step, constraints, blob_path, module_dir):
    out = subprocess.run([sys.executable, "-P", __file__, "--worker", side, step,
                          str(constraints), blob_path or "-", "--module", module_dir],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None, out.stderr.strip().splitlines()[-1] if out.stderr else "failed"
    return json.loads(out.stdout)["peak_mb"], None


# ---- times, interleaved ------------------------------------------------------------------

def median_times(steps, rounds):
    for fn in steps.values():
        fn()
    times = {name: [] for name in steps}
    for _ in range(rounds):
        for name, fn in steps.items():
            start = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def floor_seconds_per_byte(rounds):
    times = []
    for _ in range(rounds):
        b = bytes(FLOOR_BYTES)  # hash() caches its value in the object: a new one each round
        start = time.perf_counter()
        hash(b)
        times.append(time.perf_counter() - start)
        del b
    return statistics.median(times) / FLOOR_BYTES


def seconds(t):
    return f"{t:8.3f} s" if t is not None else "       -  "


def ratio(a, b):
    return f"{a / b:6.2f}x" if a is not None and b else "     - "


def bench(zm, dimod, constraints, module_dir, folder, per_byte, skip):
    print(f"\n## {constraints:,} constraints of {TERMS} terms, {VARIABLES:,} binaries", flush=True)
    start = time.perf_counter()
    model = build_ours(zm, constraints)
    print(f"built ours in {time.perf_counter() - start:.1f} s", flush=True)
    cqm = build_dimod(dimod, constraints) if dimod and "dimod" not in skip else None
    dense = dense_bytes(constraints)
    rounds = 5 if constraints <= 2_000 else 3

    ours_save = "ours-save" not in skip
    # Without saving, the blob to load cannot be made.
    load_ours = ours_save and "ours-load" not in skip
    hash_ours = "ours-hash" not in skip
    blob = model.encode() if ours_save else b""
    peer_blob = cqm.to_file().read() if cqm else None
    ours_path = os.path.join(folder, f"ours{constraints}.blob")
    peer_path = os.path.join(folder, f"dimod{constraints}.cqm")
    with open(ours_path, "wb") as f:
        f.write(blob)
    if peer_blob:
        with open(peer_path, "wb") as f:
            f.write(peer_blob)

    save = {"ours": model.encode} if ours_save else {}
    if cqm:
        save["dimod"] = cqm.to_file
    saved = median_times(save, rounds) if save else {}

    load = {}
    if load_ours:
        load["ours"] = lambda: zm.PyModel.decode(blob)
    if cqm:
        load["dimod"] = lambda: dimod.ConstrainedQuadraticModel.from_file(io.BytesIO(peer_blob))
    loaded = median_times(load, rounds) if load else {}
    hashed = median_times({"ours": model.hash}, rounds)["ours"] if hash_ours else None
    del model, cqm
    gc.collect()

    memory = {}
    runs = {("ours", "save"): ours_save, ("dimod", "save"): peer_blob is not None,
            ("ours", "load"): load_ours, ("dimod", "load"): peer_blob is not None,
            ("ours", "hash"): hash_ours}
    for (side, step), run in runs.items():
        if not run:
            continue
        path = {"ours": ours_path, "dimod": peer_path}[side] if step == "load" else None
        memory[side, step] = peak_mb(side, step, constraints, path, module_dir)

    def mb(side, step):
        value, error = memory.get((side, step), (None, None))
        return f"{value:8.0f} MB" if value is not None else f"{'-':>8s}   "

    print(f"\n| | ours | dimod | ours / dimod |\n|---|---:|---:|---:|")
    print(f"| save | {seconds(saved.get('ours'))} | {seconds(saved.get('dimod'))} | "
          f"{ratio(saved.get('ours'), saved.get('dimod'))} |")
    print(f"| load | {seconds(loaded.get('ours'))} | {seconds(loaded.get('dimod'))} | "
          f"{ratio(loaded.get('ours'), loaded.get('dimod'))} |")
    for step in ("save", "load"):
        a, _ = memory.get(("ours", step), (None, None))
        b, _ = memory.get(("dimod", step), (None, None))
        print(f"| peak memory above the model, {step} | {mb('ours', step)} | "
              f"{mb('dimod', step)} | {ratio(a, b)} |")
    print(f"| blob | {len(blob) / 1e6 if blob else 0:8.2f} MB | "
          f"{len(peer_blob) / 1e6 if peer_blob else 0:8.2f} MB | "
          f"{ratio(len(blob) or None, len(peer_blob) if peer_blob else None)} |")
    floor = per_byte * dense
    if hashed is not None:
        print(f"\nhash(): {hashed:.3f} s, peak {mb('ours', 'hash').strip()} above the model; "
              f"floor (CPython hash() of {dense / 1e9:.2f} GB): {floor:.3f} s; "
              f"hash() / floor {hashed / floor:.2f}")
    for (side, step), (value, error) in memory.items():
        if error:
            print(f"{side} {step} peak not measured: {error}")
    return saved.get("ours"), loaded.get("ours")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="2000,20000")
    parser.add_argument("--module", default=os.path.join(HERE, "..", "..", "build", "python"))
    parser.add_argument("--skip", default="")
    parser.add_argument("--worker", nargs=4, metavar=("SIDE", "STEP", "N", "BLOB"))
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module)
    if args.worker:
        side, step, n, blob_path = args.worker
        return worker(side, step, int(n), blob_path, module_dir)

    zm = import_ours(module_dir)
    dimod = import_dimod()
    print(f"ours from {module_dir}; dimod {dimod.__version__ if dimod else 'not installed'}")
    per_byte = floor_seconds_per_byte(5)
    saves = {}
    with tempfile.TemporaryDirectory() as folder:
        for n in (int(s) for s in args.sizes.split(",")):
            saves[n] = bench(zm, dimod, n, module_dir, folder, per_byte,
                             set(filter(None, args.skip.split(","))))
    for k, step in enumerate(("save", "load")):
        times = {n: t[k] for n, t in saves.items() if t[k] is not None}
        if len(times) > 1:
            small, large = min(times), max(times)
            print(f"\n{step} at {large:,} / {step} at {small:,}: "
                  f"{times[large] / times[small]:.1f}x")


if __name__ == "__main__":
    main()
