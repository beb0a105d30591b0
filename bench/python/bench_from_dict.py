"""PySolution.from_dict and from_dicts whose keys are variables of many environments (each
variable of an environment of its own, so every key has id 0), refused because the target
environment lacks them, or accepted because it holds their names; one environment's keys for
comparison. The values are floats, NumPy's ints, Fractions, Decimals, objects of a class with
`__float__`, and objects whose `__float__` adds a variable to the previous key's environment
as it converts. Last, keys each of an environment of 101 names: its own and 100 that every
environment holds, or 100 more of its own.

Run after scripts/test:  .venv/bin/python -P bench/python/bench_from_dict.py
Another build:           ZM_PACKAGE_DIR=/path/holding/zelk_model .venv/bin/python -P ...
Each figure is the median of 3 runs (`--quick`: smaller sizes, once).
"""

import gc
import itertools
import os
import statistics
import sys
import time
from decimal import Decimal
from fractions import Fraction

sys.path.insert(0, os.environ.get("ZM_PACKAGE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "python"))

import numpy as np  # noqa: E402

import zelk_model._zm as zm  # noqa: E402

QUICK = "--quick" in sys.argv
REPEATS = 1 if QUICK else 3
SIZES = (400, 1_600) if QUICK else (4_000, 16_000, 32_000)
WIDE_SIZES = (2_000, 4_500) if QUICK else (20_000, 45_000)
WIDTH = 101
V = zm.PyVtype
Sol = zm.PySolution


class Number:
    """A value of a class defined in Python."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Growing(Number):
    """A value whose conversion adds a variable to `env`."""

    __slots__ = ("env",)
    names = itertools.count()

    def __init__(self, value, env):
        super().__init__(value)
        self.env = env

    def __float__(self):
        zm.PyVariable(f"g{next(Growing.names)}", V.Binary, None, self.env)
        return self.value


def environment(names):
    env = zm.PyEnvironment()
    return env, [zm.PyVariable(name, V.Binary, None, env) for name in names]


def many_environments(n, width=1, shared=False):
    """A dict of n keys, each the first variable of an environment of its own of `width`
    names: the key's and others, the same in every environment when `shared`."""
    def others(k):
        return [f"c{j}" if shared else f"v{k}_{j}" for j in range(1, width)]
    return {environment([f"v{k}"] + others(k))[1][0]: float(k % 2) for k in range(n)}


def values_of_every_class(data):
    """The dict with each value as a NumPy int, a Fraction, a Decimal, a Number and a Growing
    that adds to the previous key's environment."""
    keys = list(data)
    growing = {key: Growing(value, keys[k - 1].environment)
               for k, (key, value) in enumerate(data.items())}
    return {
        "NumPy ints": {key: np.int64(value) for key, value in data.items()},
        "Fractions": {key: Fraction(int(value)) for key, value in data.items()},
        "Decimals": {key: Decimal(int(value)) for key, value in data.items()},
        "a class with __float__": {key: Number(value) for key, value in data.items()},
        "__float__ adding a variable": growing,
    }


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


def report(title, cases):
    print(title)
    for name, fn in cases.items():
        print(f"  {name:52s} {median_seconds(fn) * 1e3:10.1f} ms", flush=True)


def from_dict(data, env):
    return Sol.from_dict(data, env, None, None, None, None, None)


def main():
    print(zm.__file__)
    other, _ = environment(["x"])
    for n in SIZES:
        data = many_environments(n)
        names, _ = environment([f"v{k}" for k in range(n)])
        one_env, variables = environment([f"v{k}" for k in range(n)])
        same = {v: float(k % 2) for k, v in enumerate(variables)}
        cases = {
            "from_dict, refused": refused(lambda: from_dict(data, other)),
            "from_dicts (2 dicts), refused": refused(
                lambda: Sol.from_dicts([data, data], other, None, None, None, None, None)),
            "from_dict, accepted by name": lambda: from_dict(data, names),
            "from_dict, one environment": lambda: from_dict(same, one_env),
        }
        for label, values in values_of_every_class(data).items():
            cases[f"from_dict of {label}, refused"] = refused(
                lambda values=values: from_dict(values, other))
        report(f"{n:,} keys, each of an environment of its own (one environment: all of one)",
               cases)
    for shared in (True, False):
        for n in WIDE_SIZES:
            data = many_environments(n, WIDTH, shared)
            names, _ = environment([f"v{k}" for k in range(n)])
            others = f"{WIDTH - 1} names all hold" if shared else f"{WIDTH - 1} names of its own"
            report(f"{n:,} keys, each of an environment of its own: its name and {others} "
                   f"({n * WIDTH:,} names)", {
                       "from_dict, refused": refused(lambda: from_dict(data, other)),
                       "from_dict, accepted by name": lambda: from_dict(data, names),
                   })
            del data, names
            gc.collect()


if __name__ == "__main__":
    main()
