"""A process's first deep recursion through the module's calls into the caller's code (a
`__float__` that sums again), for two builds side by side: how often it opens /proc/self/maps
to judge the main thread's stack, and how long it takes as the process holds more mappings.

    .venv/bin/python -P bench/python/bench_first_recursion.py OLD_DIR NEW_DIR \
        [--mappings 0,1000,30000] [--depth 4000] [--traced-depth 3000]
Each DIR is a build's python directory (build/python). The opens are counted with strace in one
recursion `--traced-depth` levels deep; each time is the median of 5 fresh processes, each timing
its first recursion `--depth` levels deep after mapping that many more pages, each a mapping of
its own, where the kernel places them (away from the stack).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

CHILD = r"""
import ctypes, os, sys, time
import zelk_model._zm as zm

depth, mappings = int(sys.argv[1]), int(sys.argv[2])
sys.setrecursionlimit(10**6)
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                      ctypes.c_int, ctypes.c_long]
libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
page = os.sysconf("SC_PAGESIZE")
if mappings:
    at = libc.mmap(None, mappings * page, 1, 0x22, -1, 0)  # readable, private and anonymous
    for i in range(1, mappings, 2):  # every other page inaccessible: none merge
        assert libc.mprotect(at + i * page, page, 0) == 0

x = zm.PyVariable("x", zm.PyVtype.Binary, None, zm.PyEnvironment())
level = 0


class H:
    def __float__(self):
        global level
        level += 1
        if level < depth:
            zm.quicksum([x, H()])
        return 1.0


start = time.perf_counter()
zm.quicksum([x, H()])
elapsed = time.perf_counter() - start
assert level == depth, level
print(elapsed)
"""


def child(build, *args, tracer=()):
    env = {"PYTHONPATH": build}
    run = subprocess.run([*tracer, sys.executable, "-P", "-c", CHILD, *map(str, args)],
                         env=env, capture_output=True, text=True, check=True)
    return float(run.stdout)


def opens(build, depth):
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "openat")
        child(build, depth, 0, tracer=["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace])
        with open(trace) as lines:
            return sum("/proc/self/maps" in line for line in lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--mappings", default="0,1000,30000")
    parser.add_argument("--depth", type=int, default=4000)
    parser.add_argument("--traced-depth", type=int, default=3000)
    args = parser.parse_args()
    builds = {"old": args.old, "new": args.new}
    print(f"opens of /proc/self/maps in a first {args.traced_depth}-level recursion")
    for name, build in builds.items():
        print(f"  {name}: {opens(build, args.traced_depth)}")
    print(f"first {args.depth}-level recursion, median of 5 processes (ms)")
    for mappings in (int(m) for m in args.mappings.split(",")):
        row = [f"  {mappings:>6} extra mappings:"]
        for name, build in builds.items():
            times = [child(build, args.depth, mappings) for _ in range(5)]
            row.append(f"{name} {statistics.median(times) * 1e3:8.1f}")
        print("  ".join(row))


if __name__ == "__main__":
    main()
