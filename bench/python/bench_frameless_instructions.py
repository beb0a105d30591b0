"""Instructions per operation, counted by callgrind, of a call stack with a Python frame and of
two with none (a greenlet and a thread whose `run` or target is C code), while another call
holds a state, so that every call asks which stack it runs on; two builds side by side.

    .venv/bin/python -P bench/python/bench_frameless_instructions.py OLD_DIR NEW_DIR
Each DIR is a build's python directory (build/python). Each figure is the difference between
a process doing N operations and one doing none, over N. The thread case never imports
greenlet. Needs valgrind.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_call_instructions import count  # noqa: E402

N = 20_000

# A daemon thread paused inside quicksum with a record filed: its iterable's length hint
# failed, and an item's attribute lookup waits for ever.
HOLDER = r"""
import _thread
import collections
import functools
import operator
import threading
import time
import zelk_model._zm as zm

x = zm.PyVariable("x", zm.PyVtype.Binary, None, zm.PyEnvironment())
inside = threading.Event()


class Proxy:
    def __getattr__(self, name):
        inside.set()
        time.sleep(1000)


class Items:
    def __iter__(self):
        return iter([Proxy()])

    def __length_hint__(self):
        raise ValueError("no hint")


threading.Thread(target=zm.quicksum, args=(Items(),), daemon=True).start()
inside.wait()


class F:
    def __float__(self):
        return 2.0


class Last:
    def __float__(self):
        done.release()
        return 2.0


done = _thread.allocate_lock()
done.acquire()
"""

# Each operation as a C call with no frame of its own: `work` is run framed, in a greenlet, or
# as a thread's target; the last item releases `done`.
WORK = {
    "x*2.0": "work = functools.partial(collections.deque, map(operator.mul, [x] * {n} + [x], "
             "[2.0] * {n} + [Last()]), 0)",
    "__float__ item": "work = functools.partial(zm.quicksum, [x] + [F()] * {n} + [Last()])",
}

STACKS = {
    "framed": "work()\n",
    "greenlet": "import greenlet\ngreenlet.greenlet(work).switch()\n",
    "thread": "_thread.start_new_thread(work, ())\ndone.acquire()\n",
}


def per_operation(package, work, stack, folder):
    def program(n):
        return HOLDER + WORK[work].format(n=n) + "\n" + STACKS[stack]
    base = count(package, program(0), folder)
    return (count(package, program(N), folder) - base) / N


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    args = parser.parse_args()
    print(f"{'operation':<16}{'stack':<10}{'old':>9}{'new':>9}{'new/old':>9}")
    with tempfile.TemporaryDirectory() as folder:
        for work in WORK:
            for stack in STACKS:
                old, new = (per_operation(p, work, stack, folder) for p in (args.old, args.new))
                print(f"{work:<16}{stack:<10}{old:>9.0f}{new:>9.0f}{new / old:>9.4f}")


if __name__ == "__main__":
    main()
