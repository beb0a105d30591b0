"""Peak memory of quicksum over proxies whose `_expr` builds a fresh expression, for two builds
side by side.

    .venv/bin/python -P bench/python/bench_quicksum_peak.py OLD_DIR NEW_DIR
        [--items 10000] [--terms 1000] [--repeats 3]
Each DIR is a build's python directory (build/python). The sum runs over ITEMS proxies, each of
whose `_expr` sums TERMS variables (one pool of TERMS variables for all) into a new expression
that only the lookup holds; once with `start=` an empty expression, once with neither `start=`
nor an active environment, so that the start is inferred from the items. Each case runs in a
fresh process, which prints its peak resident size above its size just before the sum (the
kernel's peak is reset there); the smallest of REPEATS runs is shown, in MiB.
"""

import argparse
import json
import os
import subprocess
import sys

CASES = ("start=", "no start")

CHILD = r"""
import gc
import json
import sys
import zelk_model._zm as zm

items, terms, case = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
env = zm.PyEnvironment()
xs = [zm.PyVariable(f"x{i}", zm.PyVtype.Real, env=env) for i in range(terms)]


class Proxy:
    __slots__ = ()

    @property
    def _expr(self):
        return zm.quicksum(xs)


proxies = [Proxy() for _ in range(items)]
start = zm.PyExpression(env) if case == "start=" else None


def kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


gc.collect()
before = kib("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from the present size
total = zm.quicksum(proxies, start)
peak = kib("VmHWM")
assert total.get_linear(xs[0]) == items, total.get_linear(xs[0])
print(json.dumps({"peak_mib": (peak - before) / 1024}))
"""


def peak_mib(package, case, items, terms):
    env = {**os.environ, "PYTHONPATH": os.path.abspath(package)}
    run = subprocess.run([sys.executable, "-P", "-c", CHILD, str(items), str(terms), case],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(run.stderr[-2000:])
    return json.loads(run.stdout)["peak_mib"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--items", type=int, default=10_000)
    parser.add_argument("--terms", type=int, default=1_000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    print(f"quicksum over {args.items} proxies, each `_expr` a fresh {args.terms}-term "
          f"expression: peak above the start, MiB (least of {args.repeats})")
    print(f"{'case':<10}{'old':>10}{'new':>10}{'new/old':>9}")
    figures = {}
    for case in CASES:
        per = [min(peak_mib(package, case, args.items, args.terms) for _ in range(args.repeats))
               for package in (args.old, args.new)]
        figures[case] = per
        print(f"{case:<10}{per[0]:>10.1f}{per[1]:>10.1f}{per[1] / per[0]:>9.3f}")
    for i, build in enumerate(("old", "new")):
        ratio = figures["no start"][i] / figures["start="][i]
        print(f"{build}: no start / start= {ratio:.3f}")


if __name__ == "__main__":
    main()
