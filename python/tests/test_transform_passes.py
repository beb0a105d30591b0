"""Pass base classes, pass values and the adapters that run passes written in Python."""
import gc
import sys
import weakref

import numpy as np
import pytest

import zelk_model._zm as zm

A = zm.PyActionType
V = zm.PyVtype
S = zm.PySense

BASES = [zm.PyTransformationPass, zm.PyAnalysisPass, zm.PyMetaAnalysisPass]


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def model(env):
    """min 3x - 5y with x + y <= 1 (c1)."""
    x = zm.PyVariable("x", V.Binary, None, env)
    y = zm.PyVariable("y", V.Binary, None, env)
    m = zm.PyModel("m", S.Min, env)
    m.objective = 3 * x - 5 * y
    m.add_constraint(x + y <= 1, "c1")
    return m


def solution(env):
    rows = [{"x": 1, "y": 0}, {"x": 0, "y": 1}]
    return zm.PySolution(rows, None, None, None, None, None, None, None, S.Min, env, None)


class Analysis(zm.PyAnalysisPass):
    """An analysis whose name, requirements and result are set per instance."""

    def __init__(self, name, result=None, requires=()):
        self._name, self.result, self._requires = name, result, list(requires)
        self.seen = []

    @property
    def name(self):
        return self._name

    @property
    def requires(self):
        return self._requires

    def run(self, model, cache):
        return self.result

    def _run(self, model, cache):
        self.seen.append((model, cache))
        return self.result


class Transformation(zm.PyTransformationPass):
    """A transformation that renames the model (or gives what `result` makes of it)."""

    name = "rename"

    def __init__(self, result=None, backwards=None):
        self.result, self.back = result, backwards

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        if self.result is not None:
            return self.result(model)
        model.name = "renamed"
        return (model, A.DidTransform)

    def _backwards(self, solution, cache):
        return self.back(solution) if self.back else solution


class Meta(zm.PyMetaAnalysisPass):
    name = "meta"

    def run(self, passes, cache):
        pass

    def _run(self, passes, cache):
        self.passes = passes
        return len(passes)


def run(passes, model):
    return zm.PyPassManager(passes).run(model)


# ---- base classes ----------------------------------------------------------------------------


def test_base_class_surface():
    for cls in BASES:
        assert cls.__text_signature__ == "(*args, **kwargs)"
        assert cls.__module__ == "builtins"
        p = cls(1, 2, key="ignored")
        assert type(p) is cls
        assert p.requires == [] and p.requires is not p.requires
        with pytest.raises(NotImplementedError, match=r"^'name' property is not implemented\.$"):
            p.name
    assert zm.PyTransformationPass().invalidates == []
    for cls in (zm.PyAnalysisPass, zm.PyMetaAnalysisPass):
        assert not hasattr(cls, "invalidates") and not hasattr(cls, "backwards")
    assert zm.PyTransformationPass.run.__text_signature__ == "($self, model, cache)"
    assert zm.PyTransformationPass.backwards.__text_signature__ == "($self, solution, cache)"
    assert zm.PyMetaAnalysisPass.run.__text_signature__ == "($self, passes, cache)"


def test_default_members_convert_their_arguments_first(model, env):
    cache = zm.PyAnalysisCache()
    with pytest.raises(TypeError, match="^argument 'model': "):
        zm.PyTransformationPass().run(1, cache)
    with pytest.raises(TypeError, match="^argument 'cache': "):
        zm.PyAnalysisPass().run(model, None)
    with pytest.raises(TypeError, match="^argument 'solution': "):
        zm.PyTransformationPass().backwards(model, cache)
    with pytest.raises(TypeError, match="^argument 'passes': "):
        zm.PyMetaAnalysisPass().run("ab", cache)
    with pytest.raises(TypeError, match="^argument 'passes': failed to extract enum PyPass"):
        zm.PyMetaAnalysisPass().run([1], cache)
    with pytest.raises(NotImplementedError, match=r"^'run' method is not implemented\.$"):
        zm.PyTransformationPass().run(model, cache)
    with pytest.raises(NotImplementedError, match=r"^'run' method is not implemented\.$"):
        zm.PyMetaAnalysisPass().run([Meta()], cache)
    with pytest.raises(NotImplementedError, match=r"^'backwards' method is not implemented\.$"):
        zm.PyTransformationPass().backwards(solution(env), cache)


def test_subclasses_keep_their_own_state():
    class WithSlots(zm.PyAnalysisPass):
        __slots__ = ("a",)

    p = WithSlots()
    p.a = 1
    q = Analysis("q")
    q.extra = [q]  # a cycle through the instance dict
    r = weakref.ref(q)
    del q
    gc.collect()
    assert r() is None and p.a == 1


# ---- pass values -----------------------------------------------------------------------------


def test_objects_that_are_no_pass_are_refused():
    for bad in (zm.PyMaxBiasAnalysis(), zm.PyChangeSensePass(S.Min), 1, None):
        with pytest.raises(TypeError) as info:
            zm.PyPipeline([bad])
        lines = str(info.value).split("\n")
        assert lines[0] == (
            "argument 'passes': failed to extract enum PyPass "
            "('Transformation | Analysis | MetaAnalysis | IfElse | Pipeline')"
        )
        name = type(bad).__name__
        assert lines[1] == (
            "- variant Transformation (Transformation): TypeError: failed to extract field "
            f"PyPass::Transformation.0, caused by TypeError: '{name}' object cannot be cast as "
            "'PyTransformationPass'"
        )
        assert len(lines) == 6 and lines[5].endswith("cannot be cast as 'PyPipeline'")
    with pytest.raises(TypeError, match="^argument 'passes': a 'str' is not accepted"):
        zm.PyPipeline("abc")


@pytest.mark.parametrize(
    "cls, members, missing, interface",
    [
        (zm.PyTransformationPass, {}, "name", "TransformationPass"),
        (zm.PyTransformationPass, {"name": "t", "run": lambda s, m, c: 0}, "backwards",
         "TransformationPass"),
        (zm.PyAnalysisPass, {"name": property(lambda s: "a")}, "run", "AnalysisPass"),
        # Meta-analyses report with the analysis text.
        (zm.PyMetaAnalysisPass, {"name": "m"}, "run", "AnalysisPass"),
    ],
)
def test_conversion_checks_the_overrides(cls, members, missing, interface):
    sub = type("Sub", (cls,), dict(members))
    for target in (sub(), cls()):
        shown = type(target).__name__
        expected = missing if target.__class__ is sub else "name"
        with pytest.raises(RuntimeError) as info:
            zm.PyPassManager([target])
        assert str(info.value) == f"{shown} is not a valid {interface}: must override '{expected}'"


def test_an_attribute_set_on_the_instance_does_not_count_as_override():
    class NoName(zm.PyAnalysisPass):
        def run(self, model, cache):
            pass

    p = NoName()
    p.__dict__["name"] = "x"
    with pytest.raises(RuntimeError, match="must override 'name'"):
        zm.PyPipeline([p])


def test_passes_come_back_as_the_same_objects():
    a, t, meta = Analysis("a"), Transformation(), Meta()
    inner = zm.PyPipeline([])
    p = zm.PyPipeline([a, t, meta, inner])
    back = p.passes
    assert all(x is y for x, y in zip(back, [a, t, meta, inner]))


# ---- adapters --------------------------------------------------------------------------------


def test_transformation_run_and_backwards_through_the_adapter(model, env):
    t = Transformation()
    pm = zm.PyPassManager([t])
    ir = pm.run(model)
    assert ir.model.name == "renamed" and model.name == "m"
    assert [e.kind for e in ir.execution_log] == [A.DidTransform]
    calls = []

    def back(s):
        calls.append(id(s))
        s.obj_values = np.array([9.0, 9.0])  # changed in place: still the pass's own solution
        return s

    t.back = back
    sol = solution(ir.model.environment)
    mapped = pm.backwards(sol, ir)
    assert len(calls) == 1 and calls[0] != id(sol)
    assert sol.obj_values is None  # the caller's solution is untouched
    assert list(mapped.obj_values) == [3.0, -5.0]  # evaluated against the input model
    assert list(mapped.raw_energies) == [9.0, 9.0]


@pytest.mark.parametrize(
    "shape",
    [
        lambda m: zm.PyTransformationOutcome(m, A.DidTransform, ["s"]),
        lambda m: (m, A.DidTransform, ["s"]),
        lambda m: type("Any", (), {"model": m, "action": A.DidTransform, "analysis": ["s"]})(),
    ],
)
def test_outcome_shapes_with_an_analysis(model, shape):
    ir = run([Transformation(shape)], model)
    assert [e.kind for e in ir.execution_log] == [A.DidAnalysisTransform]
    assert ir.cache["rename"] == ["s"]  # kept as the very list object, read back as it is


def test_did_nothing_continues_with_the_model_and_drops_the_analysis(model):
    ir = run([Transformation(lambda m: (m, A.DidNothing, 5))], model)
    assert [e.kind for e in ir.execution_log] == [A.DidNothing]
    assert ir.cache["rename"] is None
    assert ir.model.name == "m"


@pytest.mark.parametrize(
    "result, text",
    [
        (lambda m: None, "TypeError: failed to extract enum PyTransformationOutcome"),
        (lambda m: [m, A.DidTransform], "'list' object cannot be cast as 'PyTuple'"),
        (lambda m: (m, 0), "'int' object cannot be cast as 'PyActionType'"),
        (lambda m: (m, A.DidAnalysis), "unexpected action type DidAnalysis"),
    ],
)
def test_bad_transformation_results_are_pass_errors(model, result, text):
    with pytest.raises(zm.PyTransformationPassError) as info:
        run([Transformation(result)], model)
    message = str(info.value)
    assert message.startswith("error in Transformation pass 'rename': ")
    assert text in message


class Fails(Exception):
    pass


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def raising(exc):
    def f(*args):
        raise exc

    return f


@pytest.mark.parametrize(
    "exc, shown",
    [
        (ValueError("bad value"), "ValueError: bad value"),
        (Fails("x"), "Fails: x"),
        (Unprintable(), "Unprintable: <exception str() failed>"),
    ],
)
def test_exceptions_in_python_passes_become_pass_errors(model, exc, shown):
    cases = [
        (Transformation(raising(exc)), zm.PyTransformationPassError,
         "error in Transformation pass 'rename': "),
        (Analysis("a"), zm.PyAnalysisPassError, "error in Analysis pass 'a': "),
        (Meta(), zm.PyMetaAnalysisPassError, "error in MetaAnalysis pass 'meta': "),
    ]
    cases[1][0]._run = raising(exc)
    cases[2][0]._run = raising(exc)
    for p, cls, head in cases:
        with pytest.raises(cls) as info:
            run([p], model)
        assert str(info.value) == head + shown
        # The pass's own exception stays reachable, as `raise ... from exc` leaves it.
        assert info.value.__cause__ is exc and info.value.__suppress_context__


def test_missing_run_method_is_reported_when_the_pass_runs(model):
    class NoUnderscoreRun(zm.PyAnalysisPass):
        name = "plain"

        def run(self, model, cache):
            return 1

    pm = zm.PyPassManager([NoUnderscoreRun()])  # only name and run are checked
    with pytest.raises(zm.PyAnalysisPassError, match="^error in Analysis pass 'plain': Attribute"):
        pm.run(model)


@pytest.mark.parametrize(
    "back, text",
    [
        (lambda s: None, "'NoneType' object cannot be cast as 'PySolution'"),
        (lambda s: 3, "'int' object cannot be cast as 'PySolution'"),
    ],
)
def test_backwards_must_return_a_solution(model, back, text):
    pm = zm.PyPassManager([Transformation(backwards=back)])
    ir = pm.run(model)
    with pytest.raises(zm.PyTransformationPassError) as info:
        pm.backwards(solution(ir.model.environment), ir)
    assert str(info.value) == f"error in Transformation pass 'rename': TypeError: {text}"


def test_backwards_refuses_a_solution_that_stays_referenced(model):
    kept = []

    def keep(s):
        kept.append(s)
        return s

    pm = zm.PyPassManager([Transformation(backwards=keep)])
    ir = pm.run(model)
    sol = solution(ir.model.environment)
    with pytest.raises(zm.PyTransformationPassError) as info:
        pm.backwards(sol, ir)
    assert str(info.value) == (
        "error in Transformation pass 'rename': Solution reference leaked out of backwards scope."
    )
    kept.clear()
    view_kept = []
    pm2 = zm.PyPassManager([Transformation(backwards=lambda s: (view_kept.append(s[0]), s)[1])])
    with pytest.raises(zm.PyTransformationPassError, match="leaked out of backwards scope"):
        pm2.backwards(sol, pm2.run(model))
    # A fresh solution built by the pass is its own.
    fresh_env = ir.model.environment
    pm3 = zm.PyPassManager([Transformation(backwards=lambda s: solution(fresh_env))])
    assert pm3.backwards(sol, pm3.run(model)).variable_names == ["x", "y"]


@pytest.mark.parametrize(
    "result, read",
    [
        (None, lambda v: v is None),
        (["s1", "s2"], lambda v: v == ["s1", "s2"]),
        (("s1",), lambda v: v == ["s1"]),
    ],
)
def test_analysis_results_are_cached_by_kind(model, result, read):
    ir = run([Analysis("a", result)], model)
    assert [e.kind for e in ir.execution_log] == [A.DidNothing if result is None else A.DidAnalysis]
    assert read(ir.cache["a"])


def test_analysis_results_keep_their_objects_and_info_kinds(model):
    mine = object()
    info = zm.PyMaxBiasAnalysis().run(model, zm.PyAnalysisCache())
    ir = run([Analysis("own", mine), Analysis("bias", info)], model)
    assert ir.cache["own"] is mine
    assert type(ir.cache["bias"]).__name__ == "MaxBias" and ir.cache["bias"].val == 5.0


def test_analysis_gets_copies(model):
    a = Analysis("a", 1)
    b = Analysis("b", requires=["a"])
    ir = run([a, b], model)
    (m_a, c_a), (m_b, c_b) = a.seen[0], b.seen[0]
    assert c_a["a"] is None and c_b["a"] == 1
    assert m_a is not m_b and m_b.name == "m"
    m_b.name = "changed"  # a copy: the run's model is not affected
    assert ir.model.name == "m"


def test_meta_analysis_sees_the_top_level_steps(model):
    meta = Meta()
    a = Analysis("a")
    inner = zm.PyPipeline([meta])
    ie = zm.PyIfElsePass([], lambda c: True, zm.PyPipeline([]), zm.PyPipeline([]), "ie")
    ir = run([a, inner, ie], model)
    assert ir.cache["meta"] == 3
    assert meta.passes[0] is a and meta.passes[1] is inner
    assert type(meta.passes[2]) is zm.PyIfElsePass and meta.passes[2] is not ie


def test_meta_analysis_gets_a_pipeline_of_native_steps_as_its_object(model):
    meta = Meta()
    p = zm.PyToUnconstrainedBinaryPipeline.create(1.0)
    # The pipeline itself is a Python object; its native steps are not handed over.
    ir = run([p, meta], model)
    assert meta.passes[0] is p and ir.cache["meta"] == 2


def test_attributes_are_read_at_every_call(model):
    a = Analysis("first", 1)
    pm = zm.PyPassManager([a])
    assert str(pm) == "PassManager\n🔎 first"
    a._name = "second"
    ir = pm.run(model)
    assert [e.pass_name for e in ir.execution_log] == ["second"]
    assert ir.cache["second"] == 1 and ir.cache["first"] is None


@pytest.mark.parametrize(
    "attr, value, exc, text",
    [
        ("_name", 3, TypeError, "attribute 'name' of a pass"),
        ("_requires", "ab", TypeError, "attribute 'requires' of a pass"),
        ("_requires", ["a", 1], TypeError, "attribute 'requires' of a pass"),
    ],
)
def test_bad_attributes_raise_when_read(model, attr, value, exc, text):
    a = Analysis("a")
    pm = zm.PyPassManager([a])
    setattr(a, attr, value)
    with pytest.raises(exc, match=text):
        pm.run(model)


class FailingName(Analysis):
    """An analysis whose `name` raises `error` from its read number `ok + 1` on; every read
    and run is logged."""

    def __init__(self, error, ok):
        super().__init__("f", 1)
        self.error, self.ok, self.log = error, ok, []

    @property
    def name(self):
        self.log.append("name")
        if self.log.count("name") > self.ok:
            raise self.error
        return self._name

    def _run(self, model, cache):
        self.log.append("run")
        return self.result


@pytest.mark.parametrize(
    "ok, call, log",
    [
        # The manager reads nothing when it is built or grows.
        (0, lambda p, m: zm.PyPassManager([]).add(p), []),
        (0, lambda p, m: str(zm.PyPassManager([p])), ["name"]),
        # A run checks the names first, reads an analysis's name before running it, and the
        # name of every step again for the log.
        (0, lambda p, m: zm.PyPassManager([p]).run(m), ["name"]),
        (1, lambda p, m: zm.PyPassManager([p]).run(m), ["name", "name"]),
        (2, lambda p, m: zm.PyPassManager([p]).run(m), ["name", "name", "run", "name"]),
        # A pipeline reads the name of every step added; its runs read them as a manager's.
        (0, lambda p, m: zm.PyPipeline([p]), ["name"]),
        (1, lambda p, m: zm.PyPassManager([zm.PyPipeline([p])]).run(m), ["name", "name"]),
    ],
)
def test_a_failing_name_raises_its_exception_at_the_call_that_reads_it(model, ok, call, log):
    error = LookupError("no name")
    p = FailingName(error, ok)
    if log.count("name") <= ok:
        call(p, model)
    else:
        with pytest.raises(LookupError) as raised:
            call(p, model)
        assert raised.value is error
    assert p.log == log


def test_runs_leak_no_references(model):
    a = Analysis("a", ["s"])
    t = Transformation()
    pm = zm.PyPassManager([a, t])
    ir = pm.run(model)
    sol = solution(ir.model.environment)
    before = (sys.getrefcount(a), sys.getrefcount(t), sys.getrefcount(model))
    for _ in range(20):
        ir = pm.run(model)
        pm.backwards(sol, ir)
        a.seen.clear()
    assert (sys.getrefcount(a), sys.getrefcount(t), sys.getrefcount(model)) == before

