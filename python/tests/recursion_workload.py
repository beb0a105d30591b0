"""Recursion through the module's calls into the caller's code (argv[1] names which) with the
recursion limit raised out of the way, as programs with deep recursion raise it; prints the
class of the exception that ends it, whether a RecursionError is in its chain, and the depth
reached. argv[2:], when given, name what happens before the recursion (BEFORE), in order:
`raise_stack_limit` raises the stack limit to 64 MiB after a first call into the caller's code,
as programs do before deep recursion; `no_descriptor` has that first call made while no file
descriptor is free; `many_mappings` maps 4,000 pages apart from the stack, each a mapping of
its own; the others map a page below the main thread's stack before any call or,
`mapped_after_first_call`, after one. `no_descriptor_throughout` has the recursion run while no
file descriptor is free. `forked_thread`, alone, recurses in a thread with a 1 MiB stack twice,
in a child the thread forks and then in the thread itself, and prints a line for each."""

import ctypes
import functools
import os
import resource
import sys
import threading
import warnings

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


depth = 0


def through_float(x):
    class H:
        def __float__(self):
            global depth
            depth += 1
            zm.quicksum([x, H()])
            return 1.0
    return lambda: zm.quicksum([x, H()])


def through_pass(x):
    class Again(zm.PyTransformationPass):
        name = "again"

        def run(self, model, cache):
            pass

        def backwards(self, solution, cache):
            pass

        def _run(self, model, cache):
            global depth
            depth += 1
            zm.PyPassManager([Again()]).run(model)
            return (model, zm.PyActionType.DidTransform)

        def _backwards(self, solution, cache):
            return solution
    m = zm.PyModel("m", S.Min, x.environment)
    m.objective = 3 * x
    return lambda: zm.PyPassManager([Again()]).run(m)


def through_predicate(x):
    solution = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, S.Min,
                             x.environment, None)

    def again(view):
        solution.filter(again)
        return True
    return lambda: solution.filter(again)


def in_chain(e, cls):
    seen = set()
    while e is not None and id(e) not in seen:
        if isinstance(e, cls):
            return True
        seen.add(id(e))
        e = e.__cause__ or e.__context__
    return False


SHAPES = {f.__name__: f for f in (through_float, through_pass, through_predicate)}

def first_call(x):
    class One:
        def __float__(self):
            return 1.0
    zm.quicksum([x, One()])


def stack_top():
    """The top of the main thread's stack: the end of its mapping."""
    with open("/proc/self/maps") as maps:
        return next(int(line.split("-")[1].split()[0], 16) for line in maps if "[stack]" in line)


PRIVATE, ANONYMOUS, FIXED_NOREPLACE = 0x02, 0x20, 0x100000


def mmap(at, size, prot, flags):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    got = libc.mmap(at, size, prot, flags | PRIVATE | ANONYMOUS, -1, 0)
    assert got not in (None, ctypes.c_void_p(-1).value), ctypes.get_errno()
    return got


def map_below_the_stack(depth, prot=1):
    """Maps a page (readable, or `prot`) that ends `depth` bytes below the top of the main
    thread's stack."""
    page = os.sysconf("SC_PAGESIZE")
    at = stack_top() - depth - page
    got = mmap(at, page, prot, FIXED_NOREPLACE)
    assert got == at, (hex(at), got)


def map_apart(count):
    """Maps `count` pages where the kernel places them, away from the main thread's stack, each
    a mapping of its own: every other one is made inaccessible, so that none merge."""
    page = os.sysconf("SC_PAGESIZE")
    at = mmap(None, count * page, 1, 0)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    for i in range(1, count, 2):
        assert libc.mprotect(at + i * page, page, 0) == 0, ctypes.get_errno()


def lift_stack_limit():
    hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    resource.setrlimit(resource.RLIMIT_STACK, (hard, hard))


def raise_stack_limit():
    hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    resource.setrlimit(resource.RLIMIT_STACK, (64 << 20, hard))


def without_descriptors(work):
    """Runs `work` while every file descriptor the process may open is taken."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(soft, 256), hard))  # few to take
    taken = []
    try:
        while True:
            taken.append(os.open(os.devnull, os.O_RDONLY))
    except OSError:
        pass
    try:
        work()
    finally:
        for fd in taken:
            os.close(fd)


def in_a_forked_thread(call):
    """Runs `call` in a thread with a 1 MiB stack: first in a child that thread forks, then in
    the thread itself, reporting each."""
    warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a threaded process
    outcome = []

    def thread():
        try:
            pid = os.fork()
            if pid == 0:
                status = 1
                try:
                    report(call)
                    status = 0
                finally:
                    sys.stdout.flush()
                    os._exit(status)
            outcome.append(os.waitpid(pid, 0)[1])
            report(call)
        except BaseException as e:  # noqa: BLE001 - reported by the main thread
            outcome.append(e)
    threading.stack_size(1 << 20)
    t = threading.Thread(target=thread)
    t.start()
    t.join()
    assert outcome == [0], outcome  # the child's wait status


def report(call):
    global depth
    depth = 0
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the class is what is printed
        print(type(e).__name__, in_chain(e, RecursionError), depth)
    else:
        print("none")


MiB = 1 << 20
BEFORE = {
    "raise_stack_limit": lambda x: (first_call(x), raise_stack_limit()),
    "no_descriptor": lambda x: without_descriptors(lambda: first_call(x)),
    "many_mappings": lambda x: map_apart(4000),
    # The stack, its limit lifted, ends at the mapping; the kernel keeps a gap to it.
    "mapping_below": lambda x: (lift_stack_limit(), map_below_the_stack(4 * MiB)),
    # The kernel keeps a gap to a readable mapping, none to an inaccessible one.
    "readable_below": lambda x: map_below_the_stack(4 * MiB),
    "inaccessible_below": lambda x: map_below_the_stack(4 * MiB, prot=0),
    # Below the limit's end, but the kernel's gap to it reaches above that end.
    "below_the_limit": lambda x: map_below_the_stack(
        resource.getrlimit(resource.RLIMIT_STACK)[0] + 3 * MiB // 8),
    # The stack's bounds were read before the mapping came.
    "mapped_after_first_call": lambda x: (first_call(x), map_below_the_stack(4 * MiB)),
}


if __name__ == "__main__":
    sys.setrecursionlimit(10**6)
    x = zm.PyVariable("x", V.Binary, None, zm.PyEnvironment())
    call = SHAPES[sys.argv[1]](x)
    if sys.argv[2:] == ["forked_thread"]:
        in_a_forked_thread(call)
    else:
        run = functools.partial(report, call)
        for before in sys.argv[2:]:
            if before == "no_descriptor_throughout":
                run = functools.partial(without_descriptors, run)
            else:
                BEFORE[before](x)
        run()
