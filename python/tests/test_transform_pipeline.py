"""Pipelines, the ready pipeline to an unconstrained binary model, and conditional passes."""
import gc
import re
import sys
import threading
import weakref

import numpy as np
import pytest

import zelk_model._zm as zm

A = zm.PyActionType
V = zm.PyVtype
S = zm.PySense


class Analysis(zm.PyAnalysisPass):
    def __init__(self, name, requires=(), result=None):
        self.name_, self.requires_, self.result = name, list(requires), result

    @property
    def name(self):
        return self.name_

    @property
    def requires(self):
        return self.requires_

    def run(self, model, cache):
        pass

    def _run(self, model, cache):
        return self.result


class Invalidating(zm.PyTransformationPass):
    """A transformation that changes nothing and invalidates the given names."""

    def __init__(self, name, invalidates=(), requires=()):
        self.name_, self.inv, self.req = name, list(invalidates), list(requires)

    @property
    def name(self):
        return self.name_

    @property
    def invalidates(self):
        return self.inv

    @property
    def requires(self):
        return self.req

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        return (model, A.DidNothing)

    def _backwards(self, solution, cache):
        return solution


@pytest.fixture
def model():
    env = zm.PyEnvironment()
    x = zm.PyVariable("x", V.Binary, None, env)
    m = zm.PyModel("m", S.Min, env)
    m.objective = 2 * x
    return m


def default_number(name, prefix):
    match = re.fullmatch(prefix + r"-(\d+)", name)
    assert match, name
    return int(match.group(1))


def in_thread(f):
    """Runs f on another thread; returns its exception (or None)."""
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


# ---- PyPipeline ------------------------------------------------------------------------------


def test_pipeline_surface():
    assert zm.PyPipeline.__text_signature__ == "(passes, name=None)"
    assert zm.PyPipeline.add.__text_signature__ == "($self, pass)"
    assert zm.PyPipeline.clear.__text_signature__ == "($self)"
    p = zm.PyPipeline([], "p")
    assert (len(p), p.requires, p.satisfies, p.name) == (0, [], set(), "p")
    assert str(p) == "🛢️ p\n  "
    assert repr(p) == (
        'Pipeline { passes: [], required: {}, satisfied: {}, name: "p", hide_inner: false }'
    )
    assert repr(zm.PyPipeline([], 'a"b\n')).endswith('name: "a\\"b\\n", hide_inner: false }')
    with pytest.raises(TypeError, match="^argument 'name': "):
        zm.PyPipeline([], 3)
    with pytest.raises(TypeError):
        zm.PyPipeline()


def test_default_names_count_every_pipeline():
    first = default_number(zm.PyPipeline([]).name, "pipeline")
    zm.PyPipeline([], "named")
    zm.PyToUnconstrainedBinaryPipeline.create(1.0)
    assert default_number(zm.PyPipeline([]).name, "pipeline") == first + 3


@pytest.mark.parametrize(
    "steps, requires, satisfies",
    [
        # A requirement met only by a later step stays required.
        (lambda: [Analysis("p", ["q"]), Analysis("q")], ["q"], {"p", "q"}),
        (lambda: [Analysis("q"), Analysis("p", ["q"])], [], {"p", "q"}),
        (lambda: [Analysis("specs"), Invalidating("t", ["specs"])], [], {"t"}),
        # A transformation invalidating its own name still counts as satisfied here.
        (lambda: [Invalidating("t", ["t"])], [], {"t"}),
        (lambda: [zm.PyPipeline([Analysis("a")], "inner"), Analysis("b", ["a"])], [],
         {"inner", "a", "b"}),
    ],
)
def test_requirement_bookkeeping(steps, requires, satisfies):
    p = zm.PyPipeline(steps())
    assert p.requires == requires and p.satisfies == satisfies
    q = zm.PyPipeline([])
    for step in steps():
        q.add(step)
    assert q.requires == requires and q.satisfies == satisfies


def test_clear_keeps_the_sets_and_add_continues_from_them():
    p = zm.PyPipeline([Analysis("a", ["x"])])
    p.clear()
    assert (len(p), p.requires, p.satisfies) == (0, ["x"], {"a"})
    p.add(Analysis("b", ["a"]))
    assert (len(p), p.requires, p.satisfies) == (1, ["x"], {"a", "b"})


def test_add_refuses_and_leaves_the_pipeline_unchanged():
    class NoBackwards(zm.PyTransformationPass):
        name = "nb"

        def run(self, model, cache):
            pass

    p = zm.PyPipeline([Analysis("a")])
    with pytest.raises(TypeError, match="^argument 'pass': failed to extract enum PyPass"):
        p.add(1)
    with pytest.raises(RuntimeError, match="must override 'backwards'"):
        p.add(NoBackwards())
    bad = Analysis("b", requires=["ok"])
    bad.name_ = 5  # read during the bookkeeping
    with pytest.raises(TypeError, match="attribute 'name' of a pass"):
        p.add(bad)
    assert (len(p), p.requires, p.satisfies) == (1, [], {"a"})


def test_passes_give_back_the_objects():
    a = Analysis("a")
    inner = zm.PyPipeline([])
    ie = zm.PyIfElsePass([], lambda c: True, zm.PyPipeline([]), zm.PyPipeline([]), "ie")
    p = zm.PyPipeline([a, inner, ie])
    back = p.passes
    assert back[0] is a and back[1] is inner
    assert type(back[2]) is zm.PyIfElsePass and back[2] is not ie
    assert p.passes[2] is not back[2]


def test_nested_pipelines_are_shared(model):
    inner = zm.PyPipeline([])
    outer = zm.PyPipeline([inner], "outer")
    inner.add(Analysis("late", result=1))
    ir = zm.PyPassManager([outer]).run(model)
    assert ir.cache["late"] == 1
    assert [c.pass_name for c in ir.execution_log[0].components] == [inner.name]
    assert str(outer) == f"🛢️ outer\n  🛢️ {inner.name}\n    🔎 late"


def test_pipelines_that_contain_themselves_fail_cleanly(model):
    class Sub(zm.PyPipeline):  # instances can be referenced weakly
        pass

    p = Sub([], "p")
    with pytest.raises(RuntimeError):
        p.add(p)  # the pipeline is held for the change while its step is read
    q = Sub([p], "q")
    p.add(q)
    with pytest.raises(RecursionError):
        str(p)
    with pytest.raises(zm.PyZelkModelError, match="nested too deeply"):
        zm.PyPassManager([p]).run(model)
    refs = [weakref.ref(p), weakref.ref(q)]
    del p, q
    gc.collect()
    assert all(r() is None for r in refs)


def test_subclasses_and_garbage_collection():
    class MyPipeline(zm.PyPipeline):
        def __init__(self, passes, name=None):
            self.extra = "kept"

    p = MyPipeline([Analysis("a")], "mine")
    assert (p.extra, p.name, len(p)) == ("kept", "mine", 1)
    a = Analysis("b")
    a.owner = zm.PyPipeline([a])  # a cycle through a step
    refs = [weakref.ref(p), weakref.ref(a)]
    p.me = p
    del p, a
    gc.collect()
    assert all(r() is None for r in refs)


# ---- PyToUnconstrainedBinaryPipeline ---------------------------------------------------------


def test_ready_pipeline():
    assert zm.PyToUnconstrainedBinaryPipeline.create.__text_signature__ == "(penalty_factor)"
    p = zm.PyToUnconstrainedBinaryPipeline.create(2.0)
    assert type(p) is zm.PyPipeline
    assert (p.name, len(p), p.requires) == ("constrained-to-unconstrained", 10, [])
    # Each analysis it runs is made stale by a later step.
    assert p.satisfies == {
        "binary-spin", "change-sense", "ge-to-le-constraints", "le-to-eq-constraints",
        "integer-to-binary", "equality-constraints-to-quadratic-penalty",
    }
    lines = str(p).split("\n")
    assert lines[:4] == [
        "🛢️ constrained-to-unconstrained", "  🔎 check-specs", "  ⚙️ binary-spin",
        "  ⚙️ change-sense",
    ]
    with pytest.raises(TypeError, match="^a native AnalysisPass cannot be converted to a PyPass$"):
        p.passes
    for factor in (0, -1.5, float("nan"), float("inf"), np.float64(3.0)):
        assert len(zm.PyToUnconstrainedBinaryPipeline.create(factor)) == 10
    with pytest.raises(TypeError, match="^argument 'penalty_factor': "):
        zm.PyToUnconstrainedBinaryPipeline.create("2")
    with pytest.raises(TypeError):
        zm.PyToUnconstrainedBinaryPipeline()
    with pytest.raises(TypeError):
        type("Sub", (zm.PyToUnconstrainedBinaryPipeline,), {})


# ---- PyIfElsePass ----------------------------------------------------------------------------


def test_if_else_constructor_checks_in_order():
    sig = "(requires, condition, then, otherwise, name=None)"
    assert zm.PyIfElsePass.__text_signature__ == sig
    p = zm.PyPipeline([])
    with pytest.raises(TypeError, match="^argument 'requires': a 'str' is not accepted"):
        zm.PyIfElsePass("ab", 1, p, p)
    with pytest.raises(TypeError, match="^argument 'requires': "):
        zm.PyIfElsePass([1], 1, p, p)
    with pytest.raises(TypeError, match="^argument 'then': "):
        zm.PyIfElsePass([], 1, 2, p)
    with pytest.raises(TypeError, match="^argument 'otherwise': "):
        zm.PyIfElsePass([], 1, p, 2)
    with pytest.raises(TypeError, match="^argument 'name': "):
        zm.PyIfElsePass([], 1, p, p, 3)
    with pytest.raises(TypeError, match="^The parameter 'condition' must be a callable$"):
        zm.PyIfElsePass([], 1, p, p)


def test_if_else_requirements_and_names():
    then = zm.PyPipeline([Analysis("t", ["b"])])
    otherwise = zm.PyPipeline([])
    ie = zm.PyIfElsePass(["a", "c"], bool, then, otherwise)
    holder = zm.PyPipeline([ie])
    assert holder.requires == ["a", "c", "b"]
    (first_name,) = holder.satisfies  # a conditional pass contributes only its name
    zm.PyIfElsePass([], bool, then, otherwise, "named")
    second = zm.PyIfElsePass([], bool, then, otherwise)
    (second_name,) = zm.PyPipeline([second]).satisfies
    assert default_number(second_name, "if-else") == default_number(first_name, "if-else") + 1


def run_branching(model, condition):
    then = zm.PyPipeline([Analysis("then-ran", result=1)], "yes")
    otherwise = zm.PyPipeline([Analysis("else-ran", result=1)], "no")
    ie = zm.PyIfElsePass([], condition, then, otherwise, "choose")
    return zm.PyPassManager([ie]).run(model)


@pytest.mark.parametrize("answer", [True, False, np.bool_(True), np.bool_(False)])
def test_condition_chooses_the_branch(model, answer):
    ir = run_branching(model, lambda cache: answer)
    assert ir.cache["choose"].fulfilled_condition == bool(answer)
    assert (ir.cache["then-ran"], ir.cache["else-ran"]) == ((1, None) if answer else (None, 1))
    (entry,) = ir.execution_log
    assert entry.kind == A.DidIfElse
    assert [c.pass_name for c in entry.components] == ["then-ran" if answer else "else-ran"]


@pytest.mark.parametrize(
    "condition, text",
    [
        (lambda c: 1, "TypeError: 'int' object cannot be converted to 'PyBool'"),
        (lambda c: None, "TypeError: 'NoneType' object cannot be converted to 'PyBool'"),
        (lambda c: (_ for _ in ()).throw(ValueError("x")), "ValueError: x"),
        (lambda: True, "TypeError: "),
    ],
)
def test_failing_conditions(model, condition, text):
    with pytest.raises(zm.PyIfElsePassError) as info:
        run_branching(model, condition)
    message = str(info.value)
    assert message.startswith("error in IfElse pass: error during computation: " + text)


def test_condition_sees_a_copy_of_the_cache(model):
    seen = []

    def condition(cache):
        seen.append(cache)
        return cache["a"] == 7

    then = zm.PyPipeline([Analysis("deep", result=2)])
    ie = zm.PyIfElsePass(["a"], condition, then, zm.PyPipeline([]), "ie")
    pm = zm.PyPassManager([Analysis("a", result=7), ie])
    ir = pm.run(model)
    assert ir.cache["deep"] == 2 and ir.cache["ie"].fulfilled_condition
    assert seen[0]["a"] == 7 and seen[0]["deep"] is None  # taken before the branch ran
    then.add(Analysis("later", result=3))  # branches are shared: later steps run too
    assert pm.run(model).cache["later"] == 3


def test_branch_errors_are_wrapped(model):
    failing = Analysis("bad")
    failing._run = lambda m, c: 1 / 0
    ie = zm.PyIfElsePass([], lambda c: True, zm.PyPipeline([failing]), zm.PyPipeline([]), "ie")
    with pytest.raises(zm.PyIfElsePassError) as info:
        zm.PyPassManager([ie]).run(model)
    assert str(info.value) == (
        "error in IfElse pass: error in Analysis pass 'bad': ZeroDivisionError: division by zero"
    )


def test_if_else_text_and_debug():
    then = zm.PyPipeline([Analysis("max-bias"), Analysis("specs")], "big")
    otherwise = zm.PyPipeline([Analysis("specs")], "small")
    cond = bool
    ie = zm.PyIfElsePass([], cond, then, otherwise, "check")
    p = zm.PyPipeline([ie], "outer")
    lines = str(zm.PyPassManager([ie])).split("\n")
    assert lines[1] == "❔ check " + "─" * 14 + "┐"
    assert lines[2] == "   └ ✔  big" + " " * 6 + " " * 5 + "❌ small" + " " * 5
    assert lines[3] == " " * 8 + "├ 🔎 max-bias" + "  " + "  " + "└ 🔎 specs"
    assert repr(p).startswith(
        "Pipeline { passes: [IfElse(IfElsePass { requires: [], "
        f"condition: PyCondition(Py({hex(id(cond))})), then: Py({hex(id(then))}), "
        f"otherwise: Py({hex(id(otherwise))}), name: \"check\" }})]"
    )
    empty = zm.PyIfElsePass([], cond, zm.PyPipeline([]), zm.PyPipeline([]), "e")
    assert str(zm.PyPassManager([empty])) == "PassManager\n❔ e (empty)"


def test_if_else_subclass_and_garbage_collection():
    class MyIfElse(zm.PyIfElsePass):
        pass

    then = zm.PyPipeline([])
    holder = []
    ie = MyIfElse([], lambda c: holder is not None, then, then, "mine")
    holder.append(ie)  # the condition refers to the pass through its closure
    ie.me = ie
    r = weakref.ref(ie)
    del ie, holder
    gc.collect()
    assert r() is None


# ---- thread binding --------------------------------------------------------------------------


def test_pipeline_and_if_else_are_bound_to_their_thread(model):
    p = zm.PyPipeline([], "p")
    ie = zm.PyIfElsePass([], bool, p, p, "ie")
    for call in (lambda: len(p), lambda: p.name, lambda: p.add(Analysis("a")), lambda: str(p),
                 lambda: zm.PyPipeline([ie])):
        e = in_thread(call)
        assert isinstance(e, RuntimeError) and "is unsendable, but sent to another thread" in str(e)
    # A manager made elsewhere cannot run a pipeline of this thread either.
    e = in_thread(lambda: zm.PyPassManager([p]).run(model))
    assert isinstance(e, RuntimeError) and "unsendable" in str(e)
    assert len(p) == 0  # still usable here


def test_release_on_another_thread_is_reported(monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reports.append(str(u.exc_value)))
    box = [zm.PyPipeline([]), zm.PyIfElsePass([], bool, zm.PyPipeline([]), zm.PyPipeline([]))]
    assert in_thread(lambda: box.clear()) is None
    assert sorted(reports) == [
        "zelkmodel_python::transform::ifelse::PyIfElsePass is unsendable, "
        "but is being dropped on another thread",
        "zelkmodel_python::transform::pipeline::PyPipeline is unsendable, "
        "but is being dropped on another thread",
    ]
