"""LP objectives of nested brackets, chains of bracketed factors and bracketed sums.

Five objectives, each read by `PyLpTranslator.to_zm` from text:
- nesting: L brackets around one variable, "( ( ... x ... ) )";
- chain: F bracketed single factors multiplied, "( x0 ) ( x1 ) ...", refused by the
  product budget once its terms grow past it;
- sum: a one-line sum of S terms, "x0 + x1 + ...", the reference per byte;
- left: a sum of N terms bracketed as an expression printer writes a left-deep tree,
  "((((x0 + x1) + x2) + x3) ... + x{N-1})";
- right: the same sum bracketed right-deep, "x0 + ( x1 + ( x2 + ( ... ( x{N-1} ) ... ) ) )";
- left-repeat and right-repeat: N terms bracketed so, in which each variable occurs twice,
  "((((x + y1) + x) + y3) ..." and "x0 + ( x0 + ( x1 + ( x1 + ...";
- left-square and right-square: N squares bracketed so, "x0 ^ 2 + ( x1 ^ 2 + ( ...";
- right-ones: N constants bracketed right-deep, "1 + ( 1 + ( ... ) )", beside ones, the
  same constants unbracketed.
For each: the bytes of text, the wall time of the read (or of its refusal), the peak
resident size while it runs above the size once the text is built, both per byte of
text, and the outcome ("read" or the refusal's text). The chain's time per byte is also
shown as a multiple of the sum's.

Run after scripts/build:
    .venv/bin/python -P bench/python/bench_lp_nesting.py [--levels 4000000]
        [--factors 200000] [--terms 1000000] [--left 80000] [--right 80000]
        [--repeat 80000] [--square 80000] [--ones 100000] [--module DIR]
--left, --right, --repeat and --square take a comma-separated list of sizes (e.g.
20000,80000), each read in turn; --repeat and --square read both the left-deep and the
right-deep form. --module points at another build's python directory (to compare builds); a
count of 0 leaves its objective out. Each objective is read in a fresh process.
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_save_load import status_kib  # noqa: E402


def objective(shape, n):
    if shape == "nesting":
        return "( " * n + "x" + " )" * n
    if shape == "chain":
        return " ".join(f"( x{i} )" for i in range(n))
    if shape == "left":
        return "(" * (n - 1) + "x0" + "".join(f" + x{i})" for i in range(1, n))
    if shape == "right":
        return "x0" + "".join(f" + ( x{i}" for i in range(1, n)) + " )" * (n - 1)
    if shape == "left-repeat":
        return "(" * (n - 1) + "x" + "".join(f" + {'x' if i % 2 == 0 else f'y{i}'})"
                                             for i in range(1, n))
    if shape == "right-repeat":
        return "x0" + "".join(f" + ( x{i // 2}" for i in range(1, n)) + " )" * (n - 1)
    if shape == "left-square":
        return "(" * (n - 1) + "x0 ^ 2" + "".join(f" + x{i} ^ 2)" for i in range(1, n))
    if shape == "right-square":
        return "x0 ^ 2" + "".join(f" + ( x{i} ^ 2" for i in range(1, n)) + " )" * (n - 1)
    if shape == "right-ones":
        return "1" + " + ( 1" * (n - 1) + " )" * (n - 1)
    if shape == "ones":
        return " + ".join(["1"] * n)
    return " + ".join(f"x{i}" for i in range(n))


def lp_text(shape, n):
    return f"Minimize\n obj: {objective(shape, n)}\nSubject To\n c: x0 + x >= 0\nEnd\n"


def worker(shape, n, module_dir):
    sys.path.insert(0, module_dir)
    import zelk_model._zm as zm
    text = lp_text(shape, n)
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the present size
    start = time.perf_counter()
    try:
        zm.PyLpTranslator.to_zm(text)
        outcome = "read"
    except zm.PyTranslationError as e:
        outcome = str(e)
    seconds = time.perf_counter() - start
    peak = status_kib("VmHWM")
    print(json.dumps({"bytes": len(text.encode()), "seconds": seconds,
                      "peak": (peak - before) * 1024, "outcome": outcome}))


def measure(module_dir, shape, n):
    out = subprocess.run([sys.executable, "-P", __file__, "--worker", shape, str(n),
                          "--module", module_dir], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def sizes(text):
    """The sizes of a comma-separated list such as "20000,80000"."""
    try:
        return [int(part) for part in text.split(",")]
    except ValueError:
        message = f"not a comma-separated list of counts: {text!r}"
        raise argparse.ArgumentTypeError(message) from None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--levels", type=int, default=4_000_000)
    parser.add_argument("--factors", type=int, default=200_000)
    parser.add_argument("--terms", type=int, default=1_000_000)
    parser.add_argument("--left", type=sizes, default=[80_000])
    parser.add_argument("--right", type=sizes, default=[80_000])
    parser.add_argument("--repeat", type=sizes, default=[80_000])
    parser.add_argument("--square", type=sizes, default=[80_000])
    parser.add_argument("--ones", type=int, default=100_000)
    parser.add_argument("--module", default=os.path.join(HERE, "..", "..", "build", "python"))
    parser.add_argument("--worker", nargs=2, metavar=("SHAPE", "N"))
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module)
    if args.worker is not None:
        return worker(args.worker[0], int(args.worker[1]), module_dir)
    print(f"{'objective':>24} {'text':>10} {'time':>10} {'ns / byte':>10} {'peak':>10} "
          f"{'peak / byte':>12}  outcome")
    per_byte = {}
    runs = [("sum", args.terms), ("nesting", args.levels), ("chain", args.factors)]
    runs += [("left", n) for n in args.left] + [("right", n) for n in args.right]
    for kind in ("repeat", "square"):
        runs += [(f"{side}-{kind}", n) for n in getattr(args, kind) for side in ("left", "right")]
    runs += [("right-ones", args.ones), ("ones", args.ones)]
    for shape, n in runs:
        if n <= 0:
            continue
        got = measure(module_dir, shape, n)
        per_byte[shape] = got["seconds"] / got["bytes"]
        outcome = "read" if got["outcome"] == "read" else "refused: " + got["outcome"][:60]
        print(f"{shape + ' ' + format(n, ','):>24} {got['bytes'] / 1e6:>7.1f} MB "
              f"{got['seconds']:>8.3f} s {per_byte[shape] * 1e9:>10.1f} "
              f"{got['peak'] / (1 << 20):>6.0f} MiB {got['peak'] / got['bytes']:>12.1f}  "
              f"{outcome}", flush=True)
    if "sum" in per_byte and "chain" in per_byte:
        ratio = per_byte["chain"] / per_byte["sum"]
        print(f"chain time per byte / sum time per byte: {ratio:.1f}")


if __name__ == "__main__":
    main()
