"""`x * f` (f converted by its `__float__`) on a thread where greenlets are paused inside calls
of the module while holding a record, for two builds side by side: the cost of finding the
running call's state among the held ones.

    .venv/bin/python -P bench/python/bench_paused_holders.py OLD_DIR NEW_DIR [--holders 0,10000]
Each DIR is a build's python directory (build/python). Each figure is the median of 5
timings of 20,000 operations, in a fresh process per build and number of holders.
"""

import argparse
import os
import subprocess
import sys

CHILD = r"""
import statistics, sys, time
import greenlet
import zelk_model._zm as zm

holders = int(sys.argv[1])
x = zm.PyVariable("x", zm.PyVtype.Binary, None, zm.PyEnvironment())
main = greenlet.getcurrent()


class Hinted:
    # A failed length hint leaves a record; the item's `_v` lookup then switches away.
    def __length_hint__(self):
        raise ValueError("hint")

    def __iter__(self):
        return iter([Away()])


class Away:
    def __getattr__(self, name):
        main.switch()
        if name == "_v":
            return x
        raise AttributeError(name)


def hold():
    zm.quicksum(Hinted())


paused = [greenlet.greenlet(hold) for _ in range(holders)]
for g in paused:
    g.switch()


class F:
    def __float__(self):
        return 2.0


f = F()
times = []
for _ in range(5):
    start = time.perf_counter()
    for _ in range(20_000):
        x * f
    times.append((time.perf_counter() - start) / 20_000)
print(statistics.median(times) * 1e6)
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--holders", default="0,10000")
    args = parser.parse_args()
    counts = [int(n) for n in args.holders.split(",")]
    print(f"{'holders':>8}{'old us':>10}{'new us':>10}")
    for n in counts:
        row = []
        for package in (args.old, args.new):
            run = subprocess.run([sys.executable, "-P", "-c", CHILD, str(n)], check=True,
                                 env={**os.environ, "PYTHONPATH": package},
                                 capture_output=True, text=True)
            row.append(float(run.stdout))
        print(f"{n:>8}{row[0]:>10.2f}{row[1]:>10.2f}")


if __name__ == "__main__":
    main()
