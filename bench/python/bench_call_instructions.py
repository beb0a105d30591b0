"""Instructions per operation of two builds side by side, counted by callgrind: the paths every
call into the module takes, and those that call the caller's code.

    .venv/bin/python -P bench/python/bench_call_instructions.py OLD_DIR NEW_DIR [--ops x*2.0,...]
Each DIR is a build's python directory (build/python). For each operation and build, the
whole process is counted twice, with 0 and with COUNT repetitions after the same set-up; the
difference over COUNT is the figure. Counts repeat exactly for one binary and input, so one
run of each suffices. Needs valgrind.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

COUNT = 20_000

SETUP = r"""
import sys
import zelk_model._zm as zm
V = zm.PyVtype
env = zm.PyEnvironment()
x = zm.PyVariable("x", V.Binary, None, env)
e = x + 1


class F:
    def __float__(self):
        return 2.0


f = F()


class Flip(zm.PyTransformationPass):
    name = "flip"

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        return (model, zm.PyActionType.DidNothing)

    def _backwards(self, solution, cache):
        return solution


model = zm.PyModel("m", zm.PySense.Min, env)
model.objective = 3 * x
pipeline = zm.PyPassManager([Flip()])
xs = [zm.PyVariable(f"y{i}", V.Binary, None, env) for i in range(8)]
"""

OPS = {
    "x*2.0": "x * 2.0",
    "e+=x": "e += x",
    "__float__": "x * f",
    "quicksum(gen)": "zm.quicksum(v for v in xs)",
    "python pass": "pipeline.run(model)",
}


def program(op, repeat):
    return SETUP + f"for _ in range({repeat}):\n    {OPS[op]}\n"


def count(package, source, folder):
    """The instructions callgrind counts in a whole process running `source` with `package`
    first on its path."""
    out = os.path.join(folder, "cg.out")
    script = os.path.join(folder, "op.py")
    with open(script, "w") as f:
        f.write(source)
    env = {**os.environ, "PYTHONPATH": package, "PYTHONHASHSEED": "0"}
    run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                          sys.executable, "-P", script], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(run.stderr[-2000:])
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def instructions(package, op, repeat, folder):
    return count(package, program(op, repeat), folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--ops", default=",".join(OPS))
    args = parser.parse_args()
    print(f"{'operation':<16}{'old':>10}{'new':>10}{'new/old':>9}")
    with tempfile.TemporaryDirectory() as folder:
        for op in args.ops.split(","):
            per = []
            for package in (args.old, args.new):
                base = instructions(package, op, 0, folder)
                per.append((instructions(package, op, COUNT, folder) - base) / COUNT)
            print(f"{op:<16}{per[0]:>10.0f}{per[1]:>10.0f}{per[1] / per[0]:>9.4f}")


if __name__ == "__main__":
    main()
