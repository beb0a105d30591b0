"""A process forked while threads convert sample dicts: the forked process converts as before,
and the variables it makes are freed with their environments, whatever the threads it lacks
were doing."""

import subprocess
import sys

import pytest

from child_env import SANITIZED, child_env

# Run in a child interpreter with the case and the bound, in bytes, on the memory the forked
# process may keep (0: none). The forked process reports through its exit status: 0, 1 for
# memory kept, 2 for a conversion gone wrong, 3 for an exception.
CHILD = r"""
import os
import sys
import threading
import traceback
import warnings

import zelk_model._zm as zm

# Forking while another thread runs is the point here.
warnings.simplefilter("ignore", DeprecationWarning)

V = zm.PyVtype
case, kept_limit = sys.argv[1], int(sys.argv[2])
EXPECTED = [[1] * 20]


def convert(last_value):
    # Keys of 20 environments, all at id 0: past a few of them the conversion indexes their
    # names and watches the environments grow, which it does while `last_value` converts.
    keys = [zm.PyVariable(f"v{k}", V.Binary, None, zm.PyEnvironment()) for k in range(20)]
    data = {key: 1 for key in keys}
    data[keys[-1]] = last_value
    target = zm.PyEnvironment()
    for k in range(20):
        zm.PyVariable(f"v{k}", V.Binary, None, target)
    return zm.PySolution.from_dict(data, target, None, None, None, None, None).samples.tolist()


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def make_variables():
    # Small environments: the heap settles in the first round, so that what grows after it is
    # what is kept (large ones leave it to the allocator whether freed memory is unmapped).
    for _ in range(5_000):
        env = zm.PyEnvironment()
        for k in range(100):
            zm.PyVariable(f"x{k}", V.Binary, None, env)


def forked_work():
    before = resident_bytes()
    for _ in range(5):
        make_variables()
    kept = resident_bytes() - before
    print(f"kept {kept >> 20} MB", flush=True)
    if convert(1) != EXPECTED:
        return 2
    return 1 if kept_limit and kept >= kept_limit else 0


inside, release = threading.Event(), threading.Event()


class Blocks:
    def __float__(self):
        inside.set()
        release.wait()
        return 1.0


class Forks:
    def __float__(self):
        global pid
        pid = os.fork()
        return 1.0


results = []
if case != "alone":
    thread = threading.Thread(target=lambda: results.append(convert(Blocks())), daemon=True)
    thread.start()
    inside.wait()
if case == "forking thread converting too":
    result = convert(Forks())
else:
    result, pid = EXPECTED, os.fork()
if pid == 0:
    status = 3
    try:
        status = forked_work() if result == EXPECTED else 2
    except BaseException:
        traceback.print_exc()
    finally:
        os._exit(status)
release.set()
if case != "alone":
    thread.join()
_, status = os.waitpid(pid, 0)
if result != EXPECTED or results != ([] if case == "alone" else [EXPECTED]):
    sys.exit(f"the parent's conversions gave {result} and {results}")
sys.exit(os.waitstatus_to_exitcode(status))
"""

# The forked process makes 2,500,000 variables, which would keep 20 MB of notes were they
# noted for a conversion of a thread it lacks. The address sanitizer's quarantine keeps freed
# memory mapped: there the bound is not checked.
KEPT_LIMIT = 0 if SANITIZED else 8 << 20


@pytest.mark.parametrize("case", ["alone", "another thread converting",
                                  "forking thread converting too"])
def test_a_forked_process_keeps_nothing_of_its_variables(case):
    run = subprocess.run([sys.executable, "-P", "-c", CHILD, case, str(KEPT_LIMIT)],
                         env=child_env(), capture_output=True, text=True, timeout=300)
    assert (run.returncode, run.stderr) == (0, ""), run.stdout
