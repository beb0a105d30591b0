import sys

import pytest

import zelk_model._zm as zm

A = zm.PyActionType
Outcome = zm.PyTransformationOutcome
MEMBERS = ["DidTransform", "DidAnalysis", "DidAnalysisTransform", "DidIfElse", "DidPipeline",
           "DidNothing"]


@pytest.fixture
def model():
    env = zm.PyEnvironment()
    x = zm.PyVariable("x", zm.PyVtype.Binary, None, env)
    m = zm.PyModel("m", zm.PySense.Min, env)
    m.objective = 2 * x
    return m


# ---- PyActionType ----------------------------------------------------------------------------

def test_action_type_members():
    for number, name in enumerate(MEMBERS):
        member = getattr(A, name)
        assert member is getattr(A, name)
        assert int(member) == number
        assert repr(member) == str(member) == f"PyActionType.{name}"
    assert A.__module__ == "builtins" and A.__doc__ is None
    assert zm.__all__.index("PyActionType") > zm.__all__.index("PyAnalysisCache")
    with pytest.raises(TypeError):
        A()
    with pytest.raises(TypeError):
        type("Sub", (A,), {})


def test_action_type_comparison():
    assert A.DidIfElse == 3 and 3 == A.DidIfElse and A.DidIfElse != 4
    assert A.DidTransform == False  # noqa: E712 - a bool reads as an integer
    assert A.DidNothing == A.DidNothing and A.DidNothing != A.DidTransform
    assert (A.DidIfElse == "DidIfElse") is False
    assert (A.DidIfElse == 2**70) is False  # too large for 64 bits: not comparable
    with pytest.raises(TypeError):
        A.DidTransform < A.DidNothing
    with pytest.raises(TypeError):
        A.DidTransform <= 1
    with pytest.raises(TypeError):
        hash(A.DidPipeline)
    # Conversions from native values make new objects, equal to the class attributes.
    fresh = Outcome.nothing(zm.PyModel("m", zm.PySense.Min, None)).action
    assert fresh == A.DidNothing and fresh is not A.DidNothing


# ---- PyTransformationOutcome -----------------------------------------------------------------

def test_outcome_class_surface():
    assert Outcome.__name__ == "PyTransformationOutcome" and Outcome.__module__ == "builtins"
    assert Outcome.__text_signature__ == "(model, action, analysis=None)"
    assert Outcome.nothing.__text_signature__ == "(model)"
    assert zm.__all__.index("PyTransformationOutcome") == zm.__all__.index("PyActionType") + 1
    with pytest.raises(TypeError):
        type("Sub", (Outcome,), {})


def test_construction(model):
    omitted = Outcome(model, A.DidTransform)
    given_none = Outcome(action=A.DidTransform, model=model, analysis=None)
    for o in (omitted, given_none):
        assert o.analysis is None and o.action == A.DidTransform
    marker = object()
    assert Outcome(model, A.DidTransform, marker).analysis is marker
    nothing = Outcome.nothing(model)
    assert nothing.action == A.DidNothing and nothing.analysis is None
    with pytest.raises(TypeError, match="argument 'model': 'int' object cannot be cast as"):
        Outcome.nothing(5)
    with pytest.raises(TypeError):
        Outcome(model)


@pytest.mark.parametrize("args, param, target", [
    ((1, A.DidTransform), "model", "PyModel"),
    (("model", 0), "action", "PyActionType"),
    ((1, 0), "model", "PyModel"),  # the first failing argument is named
])
def test_construction_type_errors(model, args, param, target):
    args = tuple(model if a == "model" else a for a in args)
    with pytest.raises(TypeError) as info:
        Outcome(*args)
    assert str(info.value) == (
        f"argument '{param}': '{type(args[0 if param == 'model' else 1]).__name__}' "
        f"object cannot be cast as '{target}'")


def test_model_is_copied_in_and_out(model):
    o = Outcome(model, A.DidTransform)
    model.name = "changed after construction"
    first, second = o.model, o.model
    assert first is not second and first.name == second.name == "m"
    first.name = "renamed"
    assert o.model.name == "m"
    # The copy shares the environment, with its own, empty metadata.
    assert o.model.environment == model.environment
    model._metadata["k"] = 1
    assert "k" not in o.model._metadata
    o.model = first
    first.name = "again"
    assert o.model.name == "renamed"


def test_setters(model):
    o = Outcome.nothing(model)
    o.action = A.DidTransform
    assert o.action == A.DidTransform
    payload = [1, 2]
    o.analysis = payload
    assert o.analysis is payload and o.analysis is o.analysis
    o.analysis = None
    assert o.analysis is None
    with pytest.raises(TypeError, match="argument 'action': 'int' object cannot be cast as"):
        o.action = 0
    with pytest.raises(TypeError, match="argument 'model': 'str' object cannot be cast as"):
        o.model = "m"
    for name in ("model", "action", "analysis"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(o, name)


def test_outcome_leaks_no_references(model):
    payload = object()
    before = sys.getrefcount(payload)
    for _ in range(100):
        o = Outcome(model, A.DidTransform, payload)
        o.analysis
        o.analysis = payload
        o.model
    del o
    assert sys.getrefcount(payload) == before


def test_cycle_through_analysis_is_collected(model):
    import gc
    import weakref

    class Holder:
        pass

    h = Holder()
    h.outcome = Outcome(model, A.DidTransform, h)
    ref = weakref.ref(h)
    del h
    gc.collect()
    assert ref() is None
