"""Building expressions term by term, against the same loops over plain floats.

Each loop runs over variables and, in the same process, over Python floats (the interpreter's
floor); the ratio is ours / floats, best of three runs. The memory figures come from child
processes: resident bytes per kept small expression, and the growth of the peak resident size
during a quicksum of 10^6 quadratic temporaries.

Run after scripts/test:
    .venv/bin/python -P bench/python/bench_building.py [BUILD_PYTHON_DIR ...]
Each directory (default: build/python of this tree) holds a built zelk_model package; with
several, every figure is measured for each in turn, in one run, and printed side by side.
"""

import json
import os
import random
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BUILD = os.path.join(HERE, "..", "..", "build", "python")
N = 1_000_000
SIDE = 1000  # SIDE**2 quadratic terms
KEPT = 200_000


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def timings(zm):
    env = zm.PyEnvironment()
    x = [zm.PyVariable(f"x{i}", zm.PyVtype.Binary, env=env) for i in range(N)]
    xf = [float(i % 7) for i in range(N)]
    rng = random.Random(1)
    c = [rng.uniform(-1.0, 1.0) for _ in range(N)]
    ascending = list(range(N))
    shuffled = ascending[:]
    rng.shuffle(shuffled)
    q = [[rng.uniform(-1.0, 1.0) for _ in range(SIDE)] for _ in range(SIDE)]
    qs, qf = x[:SIDE], xf[:SIDE]
    rows = range(SIDE)
    out = {}
    for name, ids in (("linear ascending", ascending), ("linear shuffled", shuffled)):
        ours = best_of(lambda: zm.quicksum(c[i] * x[i] for i in ids))
        floats = best_of(lambda: sum(c[i] * xf[i] for i in ids))
        out[name] = (ours, floats)
    ours = best_of(lambda: zm.quicksum(q[i][j] * qs[i] * qs[j] for i in rows for j in rows))
    floats = best_of(lambda: sum(q[i][j] * qf[i] * qf[j] for i in rows for j in rows))
    out["quadratic 1000^2"] = (ours, floats)
    return out


def kept_bytes(zm, kind):
    env = zm.PyEnvironment()
    a = zm.PyVariable("a", zm.PyVtype.Binary, env=env)
    b = zm.PyVariable("b", zm.PyVtype.Binary, env=env)
    make = {
        "0.5 * x": lambda: 0.5 * a,
        "0.5 * x * y": lambda: 0.5 * a * b,
        "PyExpression(env)": lambda: zm.PyExpression(env),
    }[kind]
    keep = [None] * KEPT  # the list's own slots are not counted
    for _ in range(1000):
        make()  # warm the allocators
    before = rss_bytes()
    for i in range(KEPT):
        keep[i] = make()
    return (rss_bytes() - before) / KEPT


def quicksum_growth(zm):
    env = zm.PyEnvironment()
    x = [zm.PyVariable(f"x{i}", zm.PyVtype.Binary, env=env) for i in range(SIDE)]
    rng = random.Random(2)
    q = [[rng.uniform(-1.0, 1.0) for _ in range(SIDE)] for _ in range(SIDE)]
    rows = range(SIDE)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    total = zm.quicksum(q[i][j] * x[i] * x[j] for i in rows for j in rows)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    del total
    return peak - before


MEMORY = ["0.5 * x", "0.5 * x * y", "PyExpression(env)"]


def child(build, what):
    sys.path.insert(0, build)
    import zelk_model._zm as zm

    if what == "timings":
        return timings(zm)
    if what == "growth":
        return quicksum_growth(zm)
    return kept_bytes(zm, what)


def run_child(build, what):
    out = subprocess.run(
        [sys.executable, "-P", __file__, "--child", build, what],
        check=True, capture_output=True, text=True,
    )
    return json.loads(out.stdout)


def main():
    if sys.argv[1:2] == ["--child"]:
        print(json.dumps(child(sys.argv[2], sys.argv[3])))
        return
    builds = [os.path.abspath(p) for p in sys.argv[1:]] or [os.path.abspath(DEFAULT_BUILD)]
    for k, build in enumerate(builds):
        print(f"[{k}] {build}")
    header = "".join(f"  {'[' + str(k) + ']':>20s}" for k in range(len(builds)))
    print(f"\n{'loop (ours s / floats s = ratio)':36s}{header}")
    results = [run_child(build, "timings") for build in builds]
    for name in results[0]:
        cells = "".join(
            f"  {r[name][0]:6.3f}/{r[name][1]:5.3f}={r[name][0] / r[name][1]:5.1f}"
            for r in results
        )
        print(f"{'quicksum ' + name:36s}{cells}")
    print(f"\n{'memory':36s}{header}")
    for what in MEMORY:
        cells = "".join(f"  {run_child(build, what):18.0f} B" for build in builds)
        print(f"{'kept ' + what:36s}{cells}")
    cells = "".join(f"  {run_child(build, 'growth') / 1e6:17.1f} MB" for build in builds)
    print(f"{'quicksum growth, 1e6 quadratic':36s}{cells}")


if __name__ == "__main__":
    main()
