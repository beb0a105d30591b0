"""The pass manager, its run record and execution log, and the round trip to an unconstrained
binary model and back."""
import datetime
import gc
import itertools
import threading
import weakref

import numpy as np
import pytest

import zelk_model._zm as zm

A = zm.PyActionType
V = zm.PyVtype
S = zm.PySense


class Analysis(zm.PyAnalysisPass):
    def __init__(self, name, requires=(), result=None, log=None):
        self.name_, self.requires_, self.result, self.log = name, list(requires), result, log

    @property
    def name(self):
        return self.name_

    @property
    def requires(self):
        return self.requires_

    def run(self, model, cache):
        pass

    def _run(self, model, cache):
        if self.log is not None:
            self.log.append(self.name_)
        return self.result


class Negate(zm.PyTransformationPass):
    """Flips the sense by negating the objective; maps objective values back."""

    name = "negate"
    invalidates = ["specs"]

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        model.objective = -1 * model.objective
        model.sense = S.Max if model.sense == S.Min else S.Min
        return zm.PyTransformationOutcome(model, A.DidTransform)

    def _backwards(self, solution, cache):
        self.mapped = getattr(self, "mapped", 0) + 1
        return solution


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def model(env):
    """max 3x - 5y + 2n, n in [0, 3], with x + y + n <= 2 (c1) and x - y >= 0 (c2)."""
    x = zm.PyVariable("x", V.Binary, None, env)
    y = zm.PyVariable("y", V.Binary, None, env)
    n = zm.PyVariable("n", V.Integer, zm.PyBounds(0, 3), env)
    m = zm.PyModel("m", S.Max, env)
    m.objective = 3 * x - 5 * y + 2 * n
    m.add_constraint(x + y + n <= 2, "c1")
    m.add_constraint(x - y >= 0, "c2")
    return m


def in_thread(f):
    out = []

    def target():
        try:
            f()
            out.append(None)
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            out.append(e)

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return out[0]


# ---- surface ---------------------------------------------------------------------------------


def test_classes_in_the_module():
    assert zm.PyPassManager.__text_signature__ == "(passes)"
    for name, sig in [("add", "($self, pass)"), ("run", "($self, model)"),
                      ("backwards", "($self, solution, ir)")]:
        assert getattr(zm.PyPassManager, name).__text_signature__ == sig
    for cls in (zm.PyIR, zm.PyLogElement):
        with pytest.raises(TypeError):
            cls()
    for cls in (zm.PyPassManager, zm.PyIR, zm.PyLogElement):
        assert cls.__module__ == "builtins"
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    names = [n for n in zm.__all__ if not n.endswith("Error")][2:]
    assert len(zm.__all__) == 91
    assert names[28:44] == [
        "PyQubo", "PyPassManager", "PyPipeline", "PyIfElsePass", "PyIR", "PyAnalysisCache",
        "PyLogElement", "PyActionType", "PyTransformationOutcome", "PyTransformationPass",
        "PyAnalysisPass", "PyMetaAnalysisPass", "PyChangeSensePass", "PyMaxBiasAnalysis",
        "PyBinarySpinPass", "PyToUnconstrainedBinaryPipeline",
    ]


def test_manager_without_steps(model, env):
    pm = zm.PyPassManager(None)
    assert str(pm) == "PassManager\n"
    assert repr(pm) == "PassManager { passes: [] }"
    ir = pm.run(model)
    assert ir.execution_log == [] and ir.cache["specs"] is None
    assert ir.model.equal_contents(model) and ir.model.environment != env
    bare = zm.PySolution.from_dict({"x": 1, "y": 0, "n": 1}, env, None, None, None, None, None)
    back = pm.backwards(bare, ir)
    assert list(back.obj_values) == [5.0] and back.raw_energies is None
    assert bare.obj_values is None
    evaluated = zm.PySolution.from_dict(
        {"x": 1, "y": 1, "n": 0}, None, ir.model, None, None, None, None
    )
    back = pm.backwards(evaluated, ir)
    assert list(back.obj_values) == list(back.raw_energies) == [-2.0]
    assert [r.feasible for r in back] == [True]


def test_texts_of_steps():
    a, b = Analysis("a"), Analysis("b")
    pm = zm.PyPassManager([a, b])
    assert str(pm) == "PassManager\n🔎 a\n🔎 b"
    steps = f"Analysis(Py({hex(id(a))})), Analysis(Py({hex(id(b))}))"
    assert repr(pm) == f"PassManager {{ passes: [{steps}] }}"
    pm.add(Negate())
    assert str(pm).endswith("\n⚙️ negate")


def test_bad_passes_make_no_manager():
    with pytest.raises(TypeError, match="^argument 'passes': a 'str' is not accepted"):
        zm.PyPassManager("ab")
    with pytest.raises(TypeError, match="^argument 'passes': "):
        zm.PyPassManager(3)
    with pytest.raises(TypeError, match="^argument 'passes': failed to extract enum PyPass"):
        zm.PyPassManager([Analysis("a"), 1])
    with pytest.raises(RuntimeError, match="must override 'name'"):
        zm.PyPassManager([zm.PyAnalysisPass()])
    pm = zm.PyPassManager([])
    with pytest.raises(TypeError, match="^argument 'pass': "):
        pm.add("a")
    with pytest.raises(TypeError, match="^argument 'model': "):
        pm.run(1)


def test_missing_requirements_stop_before_any_step(model):
    ran = []
    steps = [Analysis("a", log=ran), Analysis("needs", ["b"], log=ran)]
    with pytest.raises(zm.PyCompilationError) as info:
        zm.PyPassManager(steps).run(model)
    assert str(info.value) == (
        "compilation error: Dependency issue: Pass 'needs' requires 'b', which is not satisfied."
    )
    assert ran == []
    # An invalidated name no longer counts, although the cache would still hold it.
    steps = [Analysis("specs"), Negate(), Analysis("late", ["specs"])]
    with pytest.raises(zm.PyCompilationError, match="Pass 'late' requires 'specs'"):
        zm.PyPassManager(steps).run(model)


def test_run_works_on_copies(model):
    pm = zm.PyPassManager([Negate(), zm.PyPipeline([Analysis("inner", result=1)], "p")])
    before = str(model)
    ir = pm.run(model)
    assert str(model) == before
    first, second = ir.model, ir.model
    assert first is not second and first.equal_contents(second)
    assert ir.model.sense == S.Min
    log = ir.execution_log
    kinds = [(e.pass_name, e.kind) for e in log]
    assert kinds == [("negate", A.DidTransform), ("p", A.DidPipeline)]
    assert log[0].components is None
    assert [(c.pass_name, c.kind) for c in log[1].components] == [("inner", A.DidAnalysis)]
    assert isinstance(log[0].timing.start, datetime.datetime)
    assert log[0].timing.start <= log[0].timing.end
    assert ir.execution_log[0] is not log[0] and ir.cache is not ir.cache
    assert ir.cache["inner"] == 1


def test_a_step_may_change_the_input_model_during_the_run(model):
    class Writer(Analysis):
        def _run(self, m, cache):
            model.name = "written"  # the caller's model is not held during the run

    zm.PyPassManager([Writer("w")]).run(model)
    assert model.name == "written"


def test_a_step_cannot_add_to_the_running_manager(model):
    pm = zm.PyPassManager([])

    class Adder(Analysis):
        def _run(self, m, cache):
            pm.add(Analysis("x"))

    pm.add(Adder("adder"))
    with pytest.raises(zm.PyAnalysisPassError, match="RuntimeError"):
        pm.run(model)
    assert str(pm) == "PassManager\n🔎 adder"


def test_step_errors_propagate_with_their_kind(model):
    pm = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(1.0)])
    real = zm.PyVariable("r", V.Real, None, model.environment)
    model.objective = model.objective + real
    with pytest.raises(zm.PyAnalysisPassError, match="check-specs"):
        pm.run(model)


def test_backwards_maps_through_the_logged_steps(model, env):
    t = Negate()
    pm = zm.PyPassManager([t])
    ir = pm.run(model)
    pm.add(Negate())  # not in the record's log: skipped
    sol = zm.PySolution.from_dict({"x": 1, "y": 0, "n": 0}, None, ir.model, None, None, None, None)
    back = pm.backwards(sol, ir)
    assert t.mapped == 1
    # Raw energies keep the transformed model's values; the rest is the input model's.
    assert list(back.raw_energies) == [-3.0] and list(back.obj_values) == [3.0]
    assert [r.feasible for r in back] == [True]
    assert list(sol.obj_values) == [-3.0] and sol.raw_energies is None
    with pytest.raises(TypeError, match="^argument 'solution': "):
        pm.backwards(ir, ir)
    with pytest.raises(TypeError, match="^argument 'ir': "):
        pm.backwards(sol, sol)
    only_x = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, only_x)
    missing = zm.PySolution.from_dict({"x": 1}, only_x, None, None, None, None, None)
    with pytest.raises(zm.PyEvaluationError):
        pm.backwards(missing, ir)


@pytest.mark.parametrize("shape", ["pipeline", "branch"])
def test_backwards_skips_steps_added_to_a_shared_pipeline(model, shape):
    t, late = Negate(), Negate()
    inner = zm.PyPipeline([t], "inner")
    step = inner
    if shape == "branch":
        step = zm.PyIfElsePass([], lambda c: True, inner, zm.PyPipeline([]), "ie")
    pm = zm.PyPassManager([step])
    ir = pm.run(model)
    inner.add(late)  # shared by reference: the manager now holds a longer pipeline
    sol = zm.PySolution.from_dict({"x": 1, "y": 0, "n": 0}, None, ir.model, None, None, None, None)
    back = pm.backwards(sol, ir)
    assert t.mapped == 1 and not hasattr(late, "mapped")
    assert list(back.obj_values) == [3.0] and list(back.raw_energies) == [-3.0]


def test_manager_is_bound_to_its_thread(model):
    pm = zm.PyPassManager([])
    ir = pm.run(model)
    for call in (lambda: pm.run(model), lambda: str(pm), lambda: pm.add(Analysis("a")),
                 lambda: repr(pm)):
        e = in_thread(call)
        assert isinstance(e, RuntimeError) and "unsendable" in str(e)
    # Records and log entries travel freely.
    assert in_thread(lambda: (ir.model, ir.cache, ir.execution_log)) is None


def test_garbage_collection_of_managers_and_records(model):
    class Keeper(Analysis):
        def _run(self, m, cache):
            return self  # the record's cache refers back to the pass

    k = Keeper("k")
    pm = zm.PyPassManager([k])
    k.pm = pm
    k.ir = pm.run(model)
    r = weakref.ref(k)
    del k, pm
    gc.collect()
    assert r() is None


# ---- the round trip --------------------------------------------------------------------------


def test_round_trip_to_an_unconstrained_binary_model(model):
    pm = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(2.0)])
    ir = pm.run(model)
    target = ir.model
    assert target.sense == S.Min
    assert len(target.constraints) == 0
    assert all(v == V.Binary for v in target.vtypes())
    assert [e.kind for e in ir.execution_log] == [A.DidPipeline]
    assert len(ir.execution_log[0].components) == 10
    assert ir.cache["max-bias"].val > 0

    # Solve the unconstrained model by enumeration and map samples back.
    names = [v.name for v in target.variables()]
    rows = [dict(zip(names, bits)) for bits in itertools.product((0, 1), repeat=len(names))]
    sampled = zm.PySolution.from_dicts(rows, None, target, None, None, None, None)
    back = pm.backwards(sampled, ir)
    assert sorted(back.variable_names) == ["n", "x", "y"] and back.sense == S.Max
    assert len(back) == 16 and sum(back.counts) == len(rows)  # duplicate rows merged
    for r in back:
        v = r.sample.to_dict()
        assert r.obj_value == 3 * v["x"] - 5 * v["y"] + 2 * v["n"]
        assert r.feasible == (v["x"] + v["y"] + v["n"] <= 2 and v["x"] >= v["y"])

    # The ground state of the penalised model is the best feasible point of the original.
    best = rows[int(np.argmin(np.asarray(sampled.obj_values)))]
    ground = zm.PySolution.from_dicts([best], None, target, None, None, None, None)
    mapped = pm.backwards(ground, ir)
    assert mapped[0].sample.to_dict() == {"x": 1, "y": 0, "n": 1}
    assert mapped[0].feasible and mapped[0].obj_value == 5.0
    assert list(ground.obj_values) == [-5.0] and list(mapped.raw_energies) == [5.0]


def test_a_pass_cannot_read_a_max_bias_the_pipeline_made_stale():
    env = zm.PyEnvironment()
    p, q = (zm.PyVariable(n, V.Binary, None, env) for n in "pq")
    m = zm.PyModel("m", S.Min, env)
    m.objective = 2 * p - q
    m.add_constraint(p + q == 1, "one")

    class Normalise(zm.PyTransformationPass):
        def __init__(self, source):
            self.source = source

        name = "normalise"

        @property
        def requires(self):
            return [self.source]

        def _run(self, model, cache):
            model.objective *= 1.0 / cache[self.source].val
            return model, A.DidTransform

        def _backwards(self, solution, cache):
            return solution

        run, backwards = _run, _backwards

    class Largest(zm.PyAnalysisPass):
        name = "largest"

        def _run(self, model, cache):
            return zm.PyMaxBiasAnalysis().run(model, cache)

        run = _run

    # The pipeline's max-bias was taken before the penalty grew the objective.
    stale = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(10.0),
                              Normalise("max-bias")])
    with pytest.raises(zm.PyCompilationError) as error:
        stale.run(m)
    assert str(error.value) == (
        "compilation error: Dependency issue: Pass 'normalise' requires 'max-bias', which is not "
        "satisfied.")
    fresh = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(10.0), Largest(),
                              Normalise("largest")])
    objective = fresh.run(m).model.objective
    assert max(abs(c) for _, c in objective.items()) == 1.0


def test_the_pipeline_refuses_an_inequality_a_slack_cannot_meet():
    def model(scale):
        env = zm.PyEnvironment()
        x = zm.PyVariable("x", V.Binary, None, env)
        m = zm.PyModel("m", S.Min, env)
        m.objective = -1 * x
        m.add_constraint(scale * 0.5 * x <= scale * 1, "half")
        return m

    pm = zm.PyPassManager([zm.PyToUnconstrainedBinaryPipeline.create(10.0)])
    with pytest.raises(zm.PyTransformationPassError) as error:
        pm.run(model(1))
    assert str(error.value) == (
        "error in Transformation pass 'le-to-eq-constraints': constraint 'half' cannot be met by "
        "an integer slack: its left side can take values that are not whole numbers (the "
        "coefficient 0.5 of 'x'); scale the constraint so that its coefficients and constants "
        "are whole.")

    # Scaled by hand, x <= 2 keeps the optimum x = 1.
    ir = pm.run(model(2))
    names = [v.name for v in ir.model.variables()]
    rows = [dict(zip(names, bits)) for bits in itertools.product((0, 1), repeat=len(names))]
    sampled = zm.PySolution.from_dicts(rows, None, ir.model, None, None, None, None)
    best = rows[int(np.argmin(np.asarray(sampled.obj_values)))]
    ground = zm.PySolution.from_dicts([best], None, ir.model, None, None, None, None)
    back = pm.backwards(ground, ir)
    assert back[0].sample.to_dict() == {"x": 1} and back[0].obj_value == -1.0
