"""Recursion through the module's calls into the caller's code (argv[1] names which) with the
recursion limit raised out of the way, as programs with deep recursion raise it; prints the
class of the exception that ends it and whether a RecursionError is in its chain."""

import sys

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


def through_float(x):
    class H:
        def __float__(self):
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

if __name__ == "__main__":
    sys.setrecursionlimit(10**6)
    call = SHAPES[sys.argv[1]](zm.PyVariable("x", V.Binary, None, zm.PyEnvironment()))
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the class is what is printed
        print(type(e).__name__, in_chain(e, RecursionError))
    else:
        print("none")
