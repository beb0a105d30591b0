"""The loops that daemon threads run inside the module, in the Python code it calls, while
the interpreter exits under them (exit_workload.py)."""

import time

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


def nap():
    time.sleep(0.0005)  # gives the interpreter lock up, so the thread must take it back


def variables(n):
    env = zm.PyEnvironment()
    return [zm.PyVariable(f"x{i}", V.Binary, None, env) for i in range(n)]


def model():
    env = zm.PyEnvironment()
    m = zm.PyModel("m", S.Min, env)
    m.objective = 3 * zm.PyVariable("x", V.Binary, None, env)
    return m


class H:
    def __float__(self):
        nap()
        return 1.0


class SlowText(ValueError):
    def __str__(self):
        nap()
        return "slow"


class SlowStr:
    def __str__(self):
        nap()
        return "slow"


class Rename(zm.PyTransformationPass):
    name = "rename"

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        nap()
        model.name = "renamed"
        return (model, zm.PyActionType.DidTransform)

    def _backwards(self, solution, cache):
        return solution


class Failing(Rename):
    def _run(self, model, cache):
        raise SlowText()


def conversion():
    xs = variables(50)
    while True:
        zm.quicksum(H() * x for x in xs)


def generator():
    xs = variables(50)
    while True:
        zm.quicksum(2.0 * x for x in xs)


def predicate():
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    solution = zm.PySolution([{"x": 1}] * 50, None, None, None, None, None, None, None, S.Min,
                             env, None)
    while True:
        solution.filter(lambda view: nap() or True)


def python_pass():
    m, manager = model(), zm.PyPassManager([Rename() for _ in range(20)])
    while True:
        manager.run(m)


def failing_pass():
    m, manager = model(), zm.PyPassManager([Failing()])
    while True:
        try:
            manager.run(m)
        except Exception:
            pass


def condition():
    m, manager = model(), zm.PyPassManager([zm.PyIfElsePass(
        [], lambda cache: nap() or True, zm.PyPipeline([]), zm.PyPipeline([]), "ie")])
    while True:
        manager.run(m)


def pipeline():
    m, manager = model(), zm.PyPassManager([zm.PyPipeline([Rename(), Rename()])])
    while True:
        manager.run(m)


def metadata_text():
    metadata = model()._metadata
    metadata["k"] = SlowStr()
    while True:
        str(metadata)


LOOPS = {f.__name__: f for f in (conversion, generator, predicate, python_pass, failing_pass,
                                 condition, pipeline, metadata_text)}
