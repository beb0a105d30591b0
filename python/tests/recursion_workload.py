"""Recursion through the module's calls into the caller's code (argv[1] names which) with the
recursion limit raised out of the way, as programs with deep recursion raise it; prints the
class of the exception that ends it, whether a RecursionError is in its chain, and the depth
reached. argv[2], when given, names what happens after a first call into the caller's code and
before the recursion: `raise_stack_limit` raises the stack limit to 64 MiB, as programs do
before deep recursion; `no_descriptor` has that first call made while no file descriptor is
free. `mapping_below`, with no first call, lifts the stack limit and maps a page 4 MiB below
the top of the main thread's stack, which then ends at that mapping."""

import ctypes
import os
import resource
import sys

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


def map_below_the_stack(depth):
    """Maps a page `depth` bytes below the top of the main thread's stack."""
    with open("/proc/self/maps") as maps:
        top = next(int(line.split("-")[1].split()[0], 16) for line in maps if "[stack]" in line)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    page = os.sysconf("SC_PAGESIZE")
    at = top - depth - page
    fixed_noreplace, private, anonymous = 0x100000, 0x02, 0x20
    got = libc.mmap(at, page, 1, fixed_noreplace | private | anonymous, -1, 0)  # readable
    assert got == at, (hex(at), got)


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


if __name__ == "__main__":
    sys.setrecursionlimit(10**6)
    x = zm.PyVariable("x", V.Binary, None, zm.PyEnvironment())
    call = SHAPES[sys.argv[1]](x)
    before = sys.argv[2] if len(sys.argv) > 2 else None
    if before == "raise_stack_limit":
        first_call(x)
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (64 << 20, hard))
    elif before == "no_descriptor":
        without_descriptors(lambda: first_call(x))
    elif before == "mapping_below":
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (hard, hard))
        map_below_the_stack(4 << 20)
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the class is what is printed
        print(type(e).__name__, in_chain(e, RecursionError), depth)
    else:
        print("none")
