import sys

import numpy as np
import pytest

import zelk_model._zm as zm

A = zm.PyActionType
V = zm.PyVtype
S = zm.PySense

ALL_FOUR = ["specs", "min-value-for-constraint", "max-bias", "check-specs"]

TRANSFORMATIONS = [
    # class, constructor arguments, signature, name, requires, invalidates
    (zm.PyChangeSensePass, (S.Min,), "(sense)", "change-sense", [], ["specs", "check-specs"]),
    (zm.PyBinarySpinPass, (V.Binary, None), "(vtype, prefix)", "binary-spin", [], ALL_FOUR),
    (zm.PyIntegerToBinaryPass, (), "()", "integer-to-binary", [], ALL_FOUR),
    (zm.PyEqualityConstraintsToQuadraticPenaltyPass, (2.0,), "(penalty_scaling)",
     "equality-constraints-to-quadratic-penalty", ["max-bias"], ALL_FOUR),
    (zm.PyGeToLeConstraintsPass, (), "()", "ge-to-le-constraints", [],
     ["specs", "min-value-for-constraint", "check-specs"]),
    (zm.PyLeToEqConstraintsPass, (), "()", "le-to-eq-constraints",
     ["min-value-for-constraint"], ["specs", "min-value-for-constraint", "check-specs"]),
]

ANALYSES = [
    (zm.PyMaxBiasAnalysis, (), "()", "max-bias"),
    (zm.PySpecsAnalysis, (), "()", "specs"),
    (zm.PyMinValueForConstraintsAnalysis, (), "()", "min-value-for-constraint"),
    (zm.PyCheckModelSpecsAnalysis, (zm.PyModelSpecs(None, None, None, None, None, None),),
     "(specs)", "check-specs"),
]


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def model(env):
    """min 3x - 5y + 2 with x + y >= 1 (c1) and x - y <= 0 (c2)."""
    x = zm.PyVariable("x", V.Binary, None, env)
    y = zm.PyVariable("y", V.Binary, None, env)
    m = zm.PyModel("m", S.Min, env)
    m.objective = 3 * x - 5 * y + 2
    m.add_constraint(x + y >= 1, "c1")
    m.add_constraint(x - y <= 0, "c2")
    return m


def cache():
    return zm.PyAnalysisCache()


def solution(env, obj_values, sense):
    rows = [{"x": 1, "y": 0}, {"x": 0, "y": 1}]
    return zm.PySolution(rows, None, None, obj_values, None, None, None, None, sense, env, None)


# ---- class surface ---------------------------------------------------------------------------

@pytest.mark.parametrize("cls, args, sig, name, requires, invalidates", TRANSFORMATIONS)
def test_transformation_surface(cls, args, sig, name, requires, invalidates):
    assert cls.__module__ == "builtins" and cls.__name__ in zm.__all__
    assert cls.__text_signature__ == sig
    assert cls.run.__text_signature__ == "($self, model, cache)"
    assert cls.backwards.__text_signature__ == "($self, solution, cache)"
    p = cls(*args)
    assert (p.name, p.requires, p.invalidates) == (name, requires, invalidates)
    first = p.requires
    first.append("extra")
    assert p.requires == requires and p.requires is not p.requires
    with pytest.raises(AttributeError):
        p.name = "other"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert not hasattr(p, "__dict__")


@pytest.mark.parametrize("cls, args, sig, name", ANALYSES)
def test_analysis_surface(cls, args, sig, name):
    assert cls.__module__ == "builtins" and cls.__name__ in zm.__all__
    assert cls.__text_signature__ == sig
    assert cls.run.__text_signature__ == "($self, model, cache)"
    a = cls(*args)
    assert (a.name, a.requires) == (name, [])
    assert not hasattr(a, "invalidates") and not hasattr(a, "backwards")
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_module_positions():
    names = [n for n in zm.__all__ if n.endswith(("Pass", "Analysis"))
             and not n.startswith(("PyTransformation", "PyAnalysis", "PyMetaAnalysis",
                                   "PyIfElse"))]
    assert names == [
        "PyChangeSensePass", "PyMaxBiasAnalysis", "PyBinarySpinPass", "PyIntegerToBinaryPass",
        "PyCheckModelSpecsAnalysis", "PyEqualityConstraintsToQuadraticPenaltyPass",
        "PyGeToLeConstraintsPass", "PyLeToEqConstraintsPass", "PyMinValueForConstraintsAnalysis",
        "PySpecsAnalysis", "PyCheckModelSpecsAnalysis"]


# ---- constructors ----------------------------------------------------------------------------

def test_constructor_arguments():
    zm.PyChangeSensePass(S.Max)
    zm.PyBinarySpinPass(V.Binary, None)
    zm.PyBinarySpinPass(prefix="b", vtype=V.Spin)
    zm.PyBinarySpinPass(V.Real, None)  # the target is checked by `run`
    for value in (2, -1.5, float("nan")):
        zm.PyEqualityConstraintsToQuadraticPenaltyPass(value)


@pytest.mark.parametrize("make, param", [
    (lambda: zm.PyChangeSensePass(0), "sense"),
    (lambda: zm.PyBinarySpinPass(1, None), "vtype"),
    (lambda: zm.PyBinarySpinPass(V.Binary, 3), "prefix"),
    (lambda: zm.PyEqualityConstraintsToQuadraticPenaltyPass("2"), "penalty_scaling"),
    (lambda: zm.PyCheckModelSpecsAnalysis(None), "specs"),
])
def test_constructor_type_errors(make, param):
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        make()


@pytest.mark.parametrize("make", [
    lambda: zm.PyBinarySpinPass(V.Binary),
    lambda: zm.PyIntegerToBinaryPass(1),
    lambda: zm.PyGeToLeConstraintsPass(x=1),
    lambda: zm.PyMaxBiasAnalysis(1),
    lambda: zm.PyCheckModelSpecsAnalysis(),
])
def test_constructor_arity(make):
    with pytest.raises(TypeError):
        make()


def test_penalty_conversion_errors_pass_unchanged():
    class Bad:
        def __float__(self):
            raise ZeroDivisionError("no")

    with pytest.raises(ZeroDivisionError):
        zm.PyEqualityConstraintsToQuadraticPenaltyPass(Bad())


# ---- run -------------------------------------------------------------------------------------

def test_run_argument_errors(model):
    for p in (zm.PyGeToLeConstraintsPass(), zm.PyMaxBiasAnalysis()):
        with pytest.raises(TypeError, match="^argument 'model': "):
            p.run(cache(), model)
        with pytest.raises(TypeError, match="^argument 'cache': "):
            p.run(model, 1)
        with pytest.raises(TypeError, match="^argument 'model': "):
            p.run(1, cache())


def test_run_works_on_a_copy_in_a_new_environment(model):
    given = cache()
    model._metadata["k"] = 1
    outcome = zm.PyGeToLeConstraintsPass().run(model, given)
    assert type(outcome) is zm.PyTransformationOutcome
    assert outcome.action == A.DidTransform and outcome.analysis is None
    assert str(model.constraints["c1"]) == "x + y >= 1"
    out = outcome.model
    assert str(out.constraints["c1"]) == "-x - y <= -1"
    assert out.environment != model.environment and len(out._metadata) == 0
    assert given["ge-to-le-constraints"] is None


def test_change_sense_run(model):
    same = zm.PyChangeSensePass(S.Min).run(model, cache())
    assert same.action == A.DidNothing and same.analysis is None
    assert same.model.environment != model.environment
    model.sense = S.Max
    changed = zm.PyChangeSensePass(S.Min).run(model, cache())
    assert changed.action == A.DidTransform and changed.model.sense == S.Min
    assert str(changed.model.objective) == "-3 x + 5 y - 2"
    assert model.sense == S.Max and str(model.objective) == "3 x - 5 y + 2"


def test_binary_spin_run(model):
    with pytest.raises(zm.PyTransformationPassError) as info:
        zm.PyBinarySpinPass(V.Real, None).run(model, cache())
    assert str(info.value) == (
        "error in Transformation pass 'binary-spin': Vtype 'Real' not supported.")
    assert zm.PyBinarySpinPass(V.Binary, None).run(model, cache()).action == A.DidNothing
    outcome = zm.PyBinarySpinPass(V.Spin, "t").run(model, cache())
    assert outcome.action == A.DidTransform
    info = outcome.analysis
    assert type(info).__name__ == "PyBinarySpinInfo" and not hasattr(zm, "PyBinarySpinInfo")
    assert info.map == {"x": "t_x", "y": "t_y"}
    assert (info.old_vtype, info.new_vtype) == (V.Binary, V.Spin)
    assert outcome.analysis is info  # the outcome keeps the object it was given


def test_integer_to_binary_run(env, model):
    assert zm.PyIntegerToBinaryPass().run(model, cache()).action == A.DidNothing
    n = zm.PyVariable("n", V.Integer, zm.PyBounds(-2, 8), env)
    model.objective += n
    outcome = zm.PyIntegerToBinaryPass().run(model, cache())
    assert outcome.action == A.DidTransform
    info = outcome.analysis
    assert type(info).__name__ == "IntegerToBinaryInfo"
    assert info.offsetmap == {"n": -2}
    assert info.varmap == {"n": {"n_b0": 1, "n_b1": 2, "n_b2": 4, "n_b3": 3}}
    zm.PyVariable("u", V.Integer, zm.PyBounds(0, None), env)
    with pytest.raises(zm.PyZelkModelError, match="Integer variable 'u' cannot be unbounded at "
                                                  "upper for this pass"):
        zm.PyIntegerToBinaryPass().run(model, cache())


@pytest.mark.parametrize("constrained", [True, False])
def test_passes_needing_a_cache_entry(env, constrained):
    m = zm.PyModel("m", S.Min, env)
    if constrained:
        m.add_constraint(zm.PyVariable("x", V.Binary, None, env) <= 1, "c")
    with pytest.raises(zm.PyZelkModelError) as info:
        zm.PyLeToEqConstraintsPass().run(m, cache())
    assert str(info.value) == (
        "internal ZelkModel error: 'required cache does not exist or is malformed.'")
    with pytest.raises(zm.PyZelkModelError, match="expected cache entry 'max-bias' missing, "
                                                  "requires 'MaxBiasAnalysis' to be executed"):
        zm.PyEqualityConstraintsToQuadraticPenaltyPass(1.0).run(m, cache())


# ---- backwards -------------------------------------------------------------------------------

def test_change_sense_backwards(env, model):
    sol = solution(env, [1.5, -2.0], S.Min)
    for target in (S.Min, S.Max):
        back = zm.PyChangeSensePass(target).backwards(sol, cache())
        assert list(back.obj_values) == [-1.5, 2.0] and back.sense == S.Max
    twice = zm.PyChangeSensePass(S.Min).backwards(back, cache())
    assert twice == sol
    assert list(sol.obj_values) == [1.5, -2.0] and sol.sense == S.Min


@pytest.mark.parametrize("p", [zm.PyIntegerToBinaryPass(), zm.PyBinarySpinPass(V.Spin, None),
                               zm.PyLeToEqConstraintsPass(), zm.PyGeToLeConstraintsPass(),
                               zm.PyEqualityConstraintsToQuadraticPenaltyPass(1.0)])
def test_backwards_without_cache_entry_copies(env, model, p):
    sol = solution(env, None, S.Min)
    back = p.backwards(sol, cache())
    assert back == sol and back is not sol
    back.obj_values = np.array([0.0, 1.0])
    assert sol.obj_values is None


def test_backwards_argument_errors(env, model):
    sol = solution(env, None, S.Min)
    p = zm.PyChangeSensePass(S.Min)
    with pytest.raises(TypeError, match="^argument 'solution': "):
        p.backwards(cache(), sol)
    with pytest.raises(TypeError, match="^argument 'cache': "):
        p.backwards(sol, None)


# ---- analyses --------------------------------------------------------------------------------

def test_max_bias(env, model):
    bias = zm.PyMaxBiasAnalysis().run(model, cache())
    assert type(bias).__name__ == "MaxBias" and bias.val == 5.0
    constant = zm.PyModel("c", S.Min, env)
    constant.objective = zm.PyExpression(env) + 4
    assert zm.PyMaxBiasAnalysis().run(constant, cache()).val == 0.0


def test_specs_analysis(model):
    a = zm.PySpecsAnalysis()
    first, second = a.run(model, cache()), a.run(model, cache())
    assert type(first) is zm.PyModelSpecs and first is not second
    assert str(first) == str(second) == str(model.get_specs())


def test_min_values(env, model):
    vals = zm.PyMinValueForConstraintsAnalysis().run(model, cache()).vals
    assert vals == {"c1": 0.0, "c2": -1.0}
    empty = zm.PyModel("e", S.Min, env)
    assert zm.PyMinValueForConstraintsAnalysis().run(empty, cache()).vals == {}


def test_check_specs(env, model):
    ok = zm.PyModelSpecs(None, None, None, 2, None, None)
    assert zm.PyCheckModelSpecsAnalysis(ok).run(model, cache()) is None
    x = model.get_variable("x")
    model.objective += x * model.get_variable("y")
    linear_only = zm.PyCheckModelSpecsAnalysis(zm.PyModelSpecs(None, None, None, 1, None, None))
    with pytest.raises(zm.PyAnalysisPassError) as info:
        linear_only.run(model, cache())
    assert str(info.value) == ("error in Analysis pass 'check-specs': "
                               "model specs do not match the requirements.")


def test_runs_leak_no_references(env, model):
    c, sol = cache(), solution(env, [1.0, 2.0], S.Min)
    p, a = zm.PyChangeSensePass(S.Max), zm.PyMinValueForConstraintsAnalysis()
    before = [sys.getrefcount(o) for o in (c, sol, model, p, a)]
    for _ in range(50):
        p.run(model, c)
        p.backwards(sol, c)
        a.run(model, c).vals
    assert [sys.getrefcount(o) for o in (c, sol, model, p, a)] == before
