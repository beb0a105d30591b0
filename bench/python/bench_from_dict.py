"""PySolution.from_dict and from_dicts whose keys are variables of many environments (each
variable of an environment of its own, so every key has id 0), refused because the target
environment lacks them, or accepted because it holds their names; one environment's keys for
comparison.

Run after scripts/test:  .venv/bin/python -P bench/python/bench_from_dict.py
Another build:           ZM_PACKAGE_DIR=/path/holding/zelk_model .venv/bin/python -P ...
Each figure is the median of 3 runs (`--quick`: smaller sizes, once).
"""

import gc
import os
import statistics
import sys
import time

sys.path.insert(0, os.environ.get("ZM_PACKAGE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "python"))

import numpy as np  # noqa: E402

import zelk_model._zm as zm  # noqa: E402

QUICK = "--quick" in sys.argv
REPEATS = 1 if QUICK else 3
SIZES = (400, 1_600) if QUICK else (4_000, 16_000)
V = zm.PyVtype
Sol = zm.PySolution


def environment(names):
    env = zm.PyEnvironment()
    return env, [zm.PyVariable(name, V.Binary, None, env) for name in names]


def many_environments(n):
    """A dict of n keys, each a variable of an environment of its own."""
    return {environment([f"v{k}"])[1][0]: float(k % 2) for k in range(n)}


def median_seconds(fn):
    times = []
    for _ in range(REPEATS):
        gc.collect()
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def refused(call):
    def run():
        try:
            call()
        except zm.PySampleUnexpectedVariableError:
            return
        raise AssertionError("not refused")
    return run


def main():
    print(zm.__file__)
    other, _ = environment(["x"])
    for n in SIZES:
        data = many_environments(n)
        names, _ = environment([f"v{k}" for k in range(n)])
        one_env, variables = environment([f"v{k}" for k in range(n)])
        same = {v: float(k % 2) for k, v in enumerate(variables)}
        numpy_values = {key: np.int64(value) for key, value in data.items()}
        cases = {
            "from_dict, refused": refused(
                lambda: Sol.from_dict(data, other, None, None, None, None, None)),
            "from_dict of NumPy ints, refused": refused(
                lambda: Sol.from_dict(numpy_values, other, None, None, None, None, None)),
            "from_dicts (2 dicts), refused": refused(
                lambda: Sol.from_dicts([data, data], other, None, None, None, None, None)),
            "from_dict, accepted by name": (
                lambda: Sol.from_dict(data, names, None, None, None, None, None)),
            "from_dict, one environment": (
                lambda: Sol.from_dict(same, one_env, None, None, None, None, None)),
        }
        print(f"{n:,} keys, each of an environment of its own (last: all of one)")
        for name, fn in cases.items():
            print(f"  {name:32s} {median_seconds(fn) * 1e3:10.1f} ms")


if __name__ == "__main__":
    main()
