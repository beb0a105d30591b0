"""What the user guide says about the LP and MPS dialects, about equality and hashing, about
what built-in passes read from a pass manager's cache and about spin QUBO energies, beyond what
its own examples show."""

import inspect
import itertools
import subprocess
import sys

import numpy as np
import pytest

from zelk_model._zm import (
    PyActionType,
    PyAnalysisCache,
    PyAnalysisPass,
    PyBinarySpinPass,
    PyBounds,
    PyComparator,
    PyEnvironment,
    PyEqualityConstraintsToQuadraticPenaltyPass,
    PyExpression,
    PyIfElsePass,
    PyIntegerToBinaryPass,
    PyLeToEqConstraintsPass,
    PyLpTranslator,
    PyMaxBiasAnalysis,
    PyMetaAnalysisPass,
    PyMinValueForConstraintsAnalysis,
    PyModel,
    PyMpsTranslator,
    PyPassManager,
    PyPipeline,
    PyQuboTranslator,
    PySense,
    PySolution,
    PySpecsAnalysis,
    PyToUnconstrainedBinaryPipeline,
    PyTransformationPass,
    PyTransformationPassError,
    PyTranslationError,
    PyVariable,
    PyVtype,
    PyZelkModelError,
)


def summary(model):
    return (model.sense, str(model.objective), [(n, str(c)) for n, c in model.constraints],
            [str(v) for v in model.environment.variables()])


LP_READS = [
    ("headers in any case",
     "minimize\n x + y\nsubject to\n c: x + y >= 1\nbounds\n x <= 4\ngenerals\n x\n"
     "binaries\n y\nend",
     (PySense.Min, "x + y", [("c", "x + y >= 1")], ["x: Integer(lower=0, upper=4)", "y: Binary"])),
    ("short headers", "MAX\n x\nST\n c: x <= 1\nEND",
     (PySense.Max, "x", [("c", "x <= 1")], ["x: Real(lower=0)"])),
    ("S.T., General, Bin", "Maximize\n x + y\nS.T.\n c: x + y <= 1\nGeneral\n x\nBin\n y\nEnd",
     (PySense.Max, "x + y", [("c", "x + y <= 1")], ["x: Integer(lower=0)", "y: Binary"])),
    ("Integers, Binary", "Min\n x + y\nSubject To\n c: x + y >= 1\nIntegers\n x\nBinary\n y\nEnd",
     (PySense.Min, "x + y", [("c", "x + y >= 1")], ["x: Integer(lower=0)", "y: Binary"])),
    ("comments, and nothing after End is read",
     "\\ a comment\nMin\n\\ x + y\n 2 x\nSubject To\n c: x >= 1\nEnd\n d: y >= 2\n",
     (PySense.Min, "2 x", [("c", "x >= 1")], ["x: Real(lower=0)"])),
    ("named objective with a halved quadratic part",
     "Min\n cost: x + [ 2 x * y + 4 x ^ 2 ] / 2\nSubject To\n c: x + y >= 1\nEnd",
     (PySense.Min, "2 x^2 + x y + x", [("c", "x + y >= 1")],
      ["x: Real(lower=0)", "y: Real(lower=0)"])),
    ("every comparator, a constraint over several lines",
     "Min\n x\nSubject To\n a: x = 1\n b: x == 1\n c: x < 2\n d: x\n + y > 0\nEnd",
     (PySense.Min, "x", [("a", "x == 1"), ("b", "x == 1"), ("c", "x <= 2"), ("d", "x + y >= 0")],
      ["x: Real(lower=0)", "y: Real(lower=0)"])),
    ("every form of bound",
     "Min\n a + b + c + d + e\nSubject To\n k: a + b + c + d + e >= 1\nBounds\n a <= 4\n"
     " b >= -3\n -3 <= c <= 4\n d = 2\n e free\nEnd",
     (PySense.Min, "a + b + c + d + e", [("k", "a + b + c + d + e >= 1")],
      ["a: Real(lower=0, upper=4)", "b: Real(lower=-3)", "c: Real(lower=-3, upper=4)",
       "d: Real(lower=2, upper=2)", "e: Real"])),
    ("names with digits and underscores, numbers with exponents",
     "Min\n 1.5E-1 x_1a\nSubject To\n c: x_1a >= 2e3\nEnd",
     (PySense.Min, "0.15 x_1a", [("c", "x_1a >= 2000")], ["x_1a: Real(lower=0)"])),
]


@pytest.mark.parametrize("text, expected", [case[1:] for case in LP_READS],
                         ids=[case[0] for case in LP_READS])
def test_lp_reader_accepts_the_dialect(text, expected):
    assert summary(PyLpTranslator.to_zm(text)) == expected


LP_REFUSED = [
    ("no End", "Min\n x\nSubject To\n c: x >= 1\n"),
    ("a power other than 2", "Min\n x ^ 3\nSubject To\n c: x >= 1\nEnd"),
    ("a tab between tokens", "Min\n x\t+ y\nSubject To\n c: x >= 1\nEnd"),
    ("a range constraint", "Min\n x\nSubject To\n c: 0 <= x <= 1\nEnd"),
    ("a variable on the right side", "Min\n x\nSubject To\n c: x >= y\nEnd"),
    ("an SOS section", "Min\n x\nSubject To\n c: x >= 1\nSOS\n s1: S1 :: x:1 y:2\nEnd"),
]


@pytest.mark.parametrize("text", [case[1] for case in LP_REFUSED],
                         ids=[case[0] for case in LP_REFUSED])
def test_lp_reader_refuses_what_the_dialect_lacks(text):
    with pytest.raises(PyTranslationError):
        PyLpTranslator.to_zm(text)


def test_lp_sums_in_brackets_read_at_any_depth():
    def read(objective):
        return summary(PyLpTranslator.to_zm(f"Min\n {objective}\nSubject To\n c: x0 >= 0\nEnd"))

    assert read("((x0 + x1) + x2) - (x3 + (x4 + x5))") == read("x0 + x1 + x2 - x3 - x4 - x5")
    assert read("((x0 + x1) + x0) - (x3^2 + (x4 + 2 (x5 + x0)))") == read(
        "x0 + x1 + x0 - x3^2 - x4 - 2 x5 - 2 x0")
    # A variable and a square in every level: no product either.
    levels = [f"x + x{i}^2" for i in range(3000)]
    assert read(" + ( ".join(levels) + " )" * (len(levels) - 1)) == read(" + ".join(levels))
    terms = [f"x{i}" for i in range(3000)]
    left = "(" * (len(terms) - 1) + terms[0] + "".join(f" + {t})" for t in terms[1:])
    right = " - ( ".join(terms) + " )" * (len(terms) - 1)
    alternating = "".join(f" {'-' if i % 2 else '+'} {t}" for i, t in enumerate(terms))
    assert read(left) == read(" + ".join(terms))
    assert read(right) == read(alternating)


def small_model():
    model = PyModel("w", PySense.Min, None)
    x = model.add_variable("x")
    y = model.add_variable("y", PyVtype.Integer, upper=3)
    model.add_variable("z")
    model.objective = x + 2 * y
    model.add_constraint(x + y <= 2, "c")
    return model


def add_spin(model):
    PyVariable("s", PyVtype.Spin, env=model.environment)


def add_cubic(model):
    get = model.get_variable
    model.objective = model.objective * get("x") * get("z")


def use_twin(model):
    model.objective = model.objective + ~model.get_variable("x")


def make_twin(model):
    ~model.get_variable("x")


# For each change: whether the LP and the MPS writer refuse it.
WRITERS_REFUSE = [
    ("an unused spin variable", add_spin, True, True),
    ("a cubic term", add_cubic, True, True),
    ("a term over an inverted twin", use_twin, True, True),
    ("an unused inverted twin", make_twin, False, True),
]


@pytest.mark.parametrize("change, lp_refuses, mps_refuses", [c[1:] for c in WRITERS_REFUSE],
                         ids=[c[0] for c in WRITERS_REFUSE])
def test_writers_refuse_what_their_format_cannot_hold(change, lp_refuses, mps_refuses):
    model = small_model()
    change(model)
    for writer, refuses in ((PyLpTranslator, lp_refuses), (PyMpsTranslator, mps_refuses)):
        if refuses:
            with pytest.raises(PyTranslationError):
                writer.from_zm(model)
        else:
            assert "~x" not in writer.from_zm(model)


def test_round_trips_keep_unused_variables_with_their_types_and_bounds():
    model = small_model()
    model.add_variable("spare_int", PyVtype.Integer, upper=4)
    for translator in (PyLpTranslator, PyMpsTranslator):
        back = translator.to_zm(translator.from_zm(model))
        assert "spare_int: Integer(lower=0, upper=4)" in [
            str(v) for v in back.environment.variables()]
        assert back.equal_contents(model)


def test_mps_reader_reads_every_section_it_lists():
    text = """NAME q
OBJSENSE
    MAX
ROWS
 N obj
 L c
 E e
COLUMNS
 MARKER 'MARKER' 'INTORG'
 x obj 1 c 2
 MARKER 'MARKER' 'INTEND'
 y obj 3
 y c 1
 y e 1
RHS
 RHS1 c 4 e 1
BOUNDS
 UP BND x 5
 LO BND y -1
QUADOBJ
 x x 4
QCMATRIX c
 x y 1
 y x 1
ENDATA
"""
    assert summary(PyMpsTranslator.to_zm(text)) == (
        PySense.Max, "2 x^2 + x + 3 y", [("c", "2 x y + 2 x + y <= 4"), ("e", "y == 1")],
        ["x: Integer(lower=0, upper=5)", "y: Real(lower=-1)"])
    with pytest.raises(PyTranslationError):
        PyMpsTranslator.to_zm(text.replace("ENDATA", "SOS\n S1 SOS s1\n x 1\nENDATA"))


def knapsack(order=("p", "q"), extra=None):
    model = PyModel("k", PySense.Max, None)
    v = {name: model.add_variable(name) for name in order}
    if extra:
        extra(model, v)
    model.objective = 3 * v["p"] + 2 * v["q"]
    model.add_constraint(v["p"] + v["q"] <= 1, "one")
    return model


def test_models_equal_by_content_need_the_same_variables_used_or_not():
    base = knapsack()
    assert base.equal_contents(knapsack(("q", "p")))
    unused = knapsack(extra=lambda m, v: m.add_variable("r"))
    twin = knapsack(extra=lambda m, v: ~v["p"])
    bounds = PyModel("k", PySense.Max, None)
    p = bounds.add_variable("p", PyVtype.Integer, upper=1)
    q = bounds.add_variable("q")
    bounds.objective = 3 * p + 2 * q
    bounds.add_constraint(p + q <= 1, "one")
    for other in (unused, twin, bounds):
        assert not base.equal_contents(other) and not other.equal_contents(base)


def test_model_hash_follows_positions_not_metadata_and_not_the_run():
    base = knapsack()
    base._metadata["author"] = "me"
    assert base.hash() == knapsack().hash() == PyModel.decode(base.encode()).hash()
    assert hash(base) == base.hash() - (1 << 64 if base.hash() >= 1 << 63 else 0)
    assert base.hash() != knapsack(("q", "p")).hash()
    assert base.hash() != knapsack(extra=lambda m, v: ~v["p"]).hash()
    # Another process, with another seed for Python's own string hashes.
    code = ("import sys; sys.path[:0] = " + repr(sys.path) + "\n"
            "from zelk_model._zm import *\n" + inspect.getsource(knapsack)
            + "print(knapsack().hash())")
    other_run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert other_run.stdout.strip() == str(base.hash()), other_run.stderr


def test_equalities_of_the_table():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Integer, PyBounds(upper=3), env=env)
    other = PyEnvironment()
    x_other = PyVariable("x", PyVtype.Integer, PyBounds(upper=3), env=other)
    PyVariable("extra", PyVtype.Binary, env=other)

    # == on expressions and variables builds a constraint, which is true in an if.
    assert type(x + 1 == 3).__name__ == "PyConstraint" and (x == 7)
    # is_equal: the same environment, offset and stored terms, cancelled ones included.
    assert (x + 1).is_equal(x + 1) and not (x + 1).is_equal(x + 2)
    assert not (x + 1).is_equal(2 * x + 1) and not (x + 1).is_equal(x_other + 1)
    assert not (x - x).is_equal(PyExpression(env))
    # equal_contents: across environments, variables matched by name, the environments'
    # variables agreeing.
    same = PyEnvironment()
    x_same = PyVariable("x", PyVtype.Integer, PyBounds(upper=3), env=same)
    assert (2 * x + 1).equal_contents(2 * x_same + 1)
    assert not (2 * x + 1).equal_contents(2 * x_other + 1)  # other holds one more
    looser = PyEnvironment()
    x_looser = PyVariable("x", PyVtype.Integer, PyBounds(upper=4), env=looser)
    assert not (2 * x + 1).equal_contents(2 * x_looser + 1)
    assert (x <= 2).equal_contents(x <= 2) and not (x <= 2).equal_contents(x <= 1)
    # Environments: content one-sided, == only for one environment.
    assert env.equal_contents(other) and not other.equal_contents(env)
    assert env == x.environment and env != PyEnvironment.decode(env.encode())
    # Models: == is identity, even for two objects sharing one model.
    model = knapsack()
    assert model == model and model != PyModel._from_capsule(model._to_capsule())
    assert model != model.deep_clone() and model.deep_clone().equal_contents(model)
    # Solutions: structural.
    draw = PySolution.from_random(5, 3, None, model, None)
    assert draw == PyModel.decode(model.encode()).evaluate(draw)
    assert draw != PySolution.from_random(5, 4, None, model, None)


def test_variables_hash_by_name_and_other_objects_do_not_hash():
    model = knapsack()
    p = model.get_variable("p")
    assert hash(p) == hash(model.get_variable("p")) == hash(knapsack().get_variable("p"))
    assert hash(p) != hash(model.get_variable("q"))
    keyed = {p: 1}
    assert keyed[p] == 1
    with pytest.raises(PyZelkModelError):
        keyed[model.get_variable("p")]
    for unhashable in (p + 1, p <= 1, model.environment, PySolution.from_random(2, 1, None,
                                                                                model, None)):
        with pytest.raises(TypeError):
            hash(unhashable)


# ---- What a built-in pass reads from a pass manager's cache ------------------------------------

class Wrap(PyTransformationPass):
    """A built-in transformation as a step: its run and backwards on the cache handed over."""

    def __init__(self, inner):
        self.inner = inner

    @property
    def name(self):
        return "wrapped-" + self.inner.name

    def _run(self, model, cache):
        return self.inner.run(model, cache)

    def _backwards(self, solution, cache):
        return self.inner.backwards(solution, cache)

    run = _run
    backwards = _backwards


def analysis(name, result, requires=()):
    """An analysis pass written in Python of that name, whose _run returns result(model, cache)."""
    return type("Feed", (PyAnalysisPass,), {"name": name, "requires": list(requires),
                                            "_run": lambda self, m, c: result(m, c),
                                            "run": lambda self, m, c: result(m, c)})()


def meta_analysis(name, result):
    return type("MetaFeed", (PyMetaAnalysisPass,), {"name": name,
                                                    "_run": lambda self, p, c: result(None, c),
                                                    "run": lambda self, p, c: result(None, c)})()


class CarryingTransformation(PyTransformationPass):
    """Changes nothing but returns the built-in max-bias as the third item, under max-bias."""
    name = "max-bias"

    def _run(self, model, cache):
        return model, PyActionType.DidTransform, PyMaxBiasAnalysis().run(model, cache)

    def _backwards(self, solution, cache):
        return solution

    run = _run
    backwards = _backwards


def bias(model, cache):
    return PyMaxBiasAnalysis().run(model, cache)


def minima(model, cache):
    return PyMinValueForConstraintsAnalysis().run(model, cache)


def with_le():
    model = PyModel("le", PySense.Min, None)
    a, b = model.add_variable("a"), model.add_variable("b")
    model.objective = a + 2 * b
    model.add_constraint(2 * a - 3 * b <= 1, "cap")
    return model


def with_eq():
    model = PyModel("eq", PySense.Min, None)
    a, b = model.add_variable("a"), model.add_variable("b")
    model.objective = a + 2 * b
    model.add_constraint(a + b == 1, "one")
    return model


LE, PENALTY = PyLeToEqConstraintsPass(), PyEqualityConstraintsToQuadraticPenaltyPass(10.0)
# Steps before the wrapped built-in pass, and whether its run finds the entry it needs.
FEEDS = [
    ("python analysis min-value-for-constraint", LE, with_le,
     lambda: [analysis("min-value-for-constraint", minima)], True),
    ("python analysis max-bias", PENALTY, with_eq, lambda: [analysis("max-bias", bias)], True),
    ("the analysis inside a pipeline", PENALTY, with_eq,
     lambda: [PyPipeline([analysis("max-bias", bias)], name="inner")], True),
    ("the analysis inside a conditional pass", PENALTY, with_eq,
     lambda: [PyIfElsePass([], lambda cache: True,
                           PyPipeline([analysis("max-bias", bias)], name="yes"),
                           PyPipeline([], name="no"), name="maybe")], True),
    ("the built-in result under another name", LE, with_le,
     lambda: [analysis("minima", minima)], False),
    ("the vals dict under the built-in name", LE, with_le,
     lambda: [analysis("min-value-for-constraint", lambda m, c: minima(m, c).vals)], False),
    ("a float under max-bias", PENALTY, with_eq, lambda: [analysis("max-bias", lambda m, c: 1.0)],
     False),
    ("a meta-analysis under max-bias", PENALTY, with_eq,
     lambda: [meta_analysis("max-bias", lambda m, c: bias(with_eq(), c))], False),
    ("a transformation's third item under max-bias", PENALTY, with_eq,
     lambda: [CarryingTransformation()], False),
    ("nothing", LE, with_le, lambda: [], False),
]


@pytest.mark.parametrize("builtin, make, steps, found", [c[1:] for c in FEEDS],
                         ids=[c[0] for c in FEEDS])
def test_a_wrapped_builtin_pass_reads_only_builtin_results_under_builtin_names(builtin, make,
                                                                               steps, found):
    manager = PyPassManager([*steps(), Wrap(builtin)])
    if found:
        run = manager.run(make())
        assert [c.comparator for _, c in run.model.constraints] in ([], [PyComparator.Eq])
    else:
        with pytest.raises(PyTransformationPassError, match="cache"):
            manager.run(make())


def with_integer_and_spin():
    model = PyModel("mixed", PySense.Min, None)
    n = model.add_variable("n", PyVtype.Integer, lower=-1, upper=2)
    s = model.add_variable("s", PyVtype.Spin)
    model.objective = n + 3 * s
    return model


# A wrapped built-in and an analysis after it, named after the built-in, returning the
# wrapper's entry (or, for slacks, a tuple of it): the built-in's backwards then maps back.
RELAYS = [
    ("integer-to-binary", PyIntegerToBinaryPass(), with_integer_and_spin, lambda entry: entry),
    ("binary-spin", PyBinarySpinPass(PyVtype.Binary, None), with_integer_and_spin,
     lambda entry: entry),
    ("le-to-eq-constraints", LE, with_le, lambda entry: entry),
    ("le-to-eq-constraints", LE, with_le, tuple),
]


@pytest.mark.parametrize("name, builtin, make, relayed", RELAYS,
                         ids=[f"{c[0]} as {c[3].__name__}" for c in RELAYS])
def test_an_analysis_named_after_the_builtin_feeds_its_backwards(name, builtin, make, relayed):
    wrapper = Wrap(builtin)
    relay = analysis(name, lambda m, c: relayed(c[wrapper.name]), [wrapper.name])
    model = make()
    names = sorted(v.name for v in model.environment.variables())
    for steps, maps_back in (([wrapper, relay], True), ([wrapper], False)):
        manager = PyPassManager([analysis("min-value-for-constraint", minima), *steps])
        run = manager.run(model)
        drawn = PySolution.from_random(50, 7, None, run.model, None)
        if maps_back:
            assert sorted(manager.backwards(drawn, run).variable_names) == names
        else:
            with pytest.raises(PyZelkModelError):
                manager.backwards(drawn, run)


def test_the_cache_of_a_run_feeds_a_builtin_run_and_backwards():
    model = with_le()
    fed = PyPassManager([analysis("min-value-for-constraint", minima)]).run(model)
    assert str(LE.run(model, fed.cache).model.constraints["cap"]) == "2 a - 3 b - slack_cap == 0"
    expanded = PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0)]).run(
        with_integer_and_spin())
    drawn = PySolution.from_random(20, 7, None, expanded.model, None)
    assert "n" in PyIntegerToBinaryPass().backwards(drawn, expanded.cache).variable_names
    assert "n" not in PyIntegerToBinaryPass().backwards(drawn, PyAnalysisCache()).variable_names


def if_else_info(model, cache):
    run = PyPassManager([PyIfElsePass([], lambda c: True, PyPipeline([], name="t"),
                                      PyPipeline([], name="f"), name="cond")]).run(model)
    return run.cache["cond"]


# What an analysis written in Python returns, and whether the cache holds it as the built-in
# kind (a new object at each read) or as the Python object itself.
KINDS = [
    ("MaxBias", bias, True),
    ("MinConstraintValues", minima, True),
    ("PyModelSpecs", lambda m, c: PySpecsAnalysis().run(m, c), True),
    ("IntegerToBinaryInfo", lambda m, c: PyIntegerToBinaryPass().run(
        with_integer_and_spin(), c).analysis, True),
    ("PyBinarySpinInfo", lambda m, c: PyBinarySpinPass(PyVtype.Spin, None).run(m, c).analysis,
     True),
    ("IfElseInfo", if_else_info, True),
    ("a list of str", lambda m, c: ["x", "y"], True),
    ("a tuple of str", lambda m, c: ("x", "y"), True),
    ("a str", lambda m, c: "xy", False),
    ("a list with a number", lambda m, c: ["x", 1], False),
    ("a dict", lambda m, c: {"x": 1.0}, False),
    ("a float", lambda m, c: 1.0, False),
]


@pytest.mark.parametrize("result, builtin_kind", [c[1:] for c in KINDS],
                         ids=[c[0] for c in KINDS])
def test_an_analysis_result_is_cached_as_the_builtin_kind_only_for_builtin_kinds(result,
                                                                                 builtin_kind):
    returned = []

    def keep(model, cache):
        returned.append(result(model, cache))
        return returned[-1]

    run = PyPassManager([analysis("result", keep)]).run(with_le())
    assert (run.cache["result"] is not returned[0]) == builtin_kind
    if builtin_kind:
        assert type(run.cache["result"]) in (type(returned[0]), list)


def test_a_spin_vector_s_has_the_energy_of_the_qubo_with_its_diagonal_as_linear_terms():
    model = PyModel("spins", PySense.Min, None)
    s = [model.add_variable(f"s{i}", PyVtype.Spin) for i in range(4)]
    model.add_variable("unused", PyVtype.Spin)
    model.objective = (3 * s[0] * s[1] - 2 * s[1] * s[3] + 5 * s[2] * s[0] - 2 * s[0] + s[1]
                       - 4 * s[3] + 1.5)
    qubo = PyQuboTranslator.from_zm(model)
    diagonal = np.diag(qubo.matrix)
    couplings = qubo.matrix - np.diag(diagonal)
    for spins in itertools.product((-1, 1), repeat=len(qubo.variable_names)):
        v = np.array(spins, dtype=np.float64)
        energy = v @ couplings @ v + diagonal @ v + qubo.offset
        assert energy == model.objective.evaluate_sample(dict(zip(qubo.variable_names, spins)))
