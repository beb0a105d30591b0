"""Correct code in the forms whose types depend on the module's real behaviour. test_stubs.py
checks it with `mypy --strict` against the typed stubs (no error, and the types that
`assert_type` names) and runs it, which proves it correct."""

import pathlib
import sys
from collections import OrderedDict
from fractions import Fraction
from typing import TYPE_CHECKING, assert_type

import numpy as np
import numpy.typing as npt

from zelk_model._zm import (PyAnalysisCache, PyBounds, PyConstraint, PyExpression, PyIfElsePass,
                            PyLpTranslator, PyMaxBiasAnalysis, PyModel, PyMpsTranslator,
                            PyPassManager, PyPipeline, PySense, PySolution,
                            PyToUnconstrainedBinaryPipeline, PyUnbounded, PyVariable, PyVtype,
                            quicksum)

if TYPE_CHECKING:  # classes whose objects only come as results
    from zelk_model._zm import (IntegerToBinaryInfo, MaxBias, PyResultIterator, PyResultView,
                                PySampleView, PyTiming)

model = PyModel("typed", PySense.Max, None)
x, y = model.add_variable("x"), model.add_variable("y")
units = model.add_variable("units", PyVtype.Integer, upper=3)
model.objective = 3 * x + 2 * y + units

# A constraint named by a (side, name) pair on ==, <= and >=, with a number or an expression.
model.add_constraint(x + y <= (1, "cap"))
model.add_constraint(units >= (x, "floor"))
model.add_constraint(x + units == (2.0, "pair"))
assert [name for name, _ in model.constraints] == ["cap", "floor", "pair"]

# An unbounded side is the class PyUnbounded itself; a side left to the default is None.
assert_type(units.bounds.upper, float | type[PyUnbounded] | None)
assert PyBounds.real().upper is PyUnbounded
assert PyBounds(lower=None).lower is None
assert units.bounds.upper == 3.0

# Iterating a solution gives result views.
drawn = PySolution.from_random(50, 3, None, model, None)
for row in drawn:
    assert_type(row, "PyResultView")
    assert_type(row.sample, "PySampleView")
    assert_type(row.obj_value, float | None)
    assert_type(row.feasible, bool | None)
    assert row.obj_value is not None and row.feasible is not None and row.counts >= 1
assert_type(iter(drawn), "PyResultIterator")
first = drawn[0]
assert_type(first.sample[0], int | float)
assert_type(drawn.samples[0], "PySampleView")
assert_type(drawn.samples[0, 1], float)
assert_type(drawn.counts, npt.NDArray[np.uint64])

# best() is None before evaluation and when no row is feasible.
best = drawn.filter_feasible().best()
assert_type(best, "list[PyResultView] | None")
assert best is not None and best[0].obj_value is not None
unevaluated = PySolution.from_arrays(np.zeros((2, 3)), None, None, model, None, None, None, None)
assert unevaluated.best() is None and unevaluated.best_sample_idx is None
assert_type(unevaluated.runtime, "PyTiming | None")
assert unevaluated.runtime is None and drawn.runtime is not None

# Samples as a dict of ints, keyed by names or by variables, and sequences of any kind.
sample = {"x": 1, "y": 0, "units": 2}
listed = PySolution.from_dicts((sample, {x: 0, "y": 1, "units": 3}), None, model, None, (2, 1),
                               None, None)
assert len(listed) == 2 and model.objective.evaluate_sample(sample) == 5.0
names = ["x", "y", "units"]
from_rows = PySolution.from_arrays(np.ones((1, 3)), names, None, model, None, None, None, None)
assert from_rows.variable_names == names

# from_zm gives the text without a path and writes the file with one.
lp_text = PyLpTranslator.from_zm(model)
assert PyLpTranslator.to_zm(PyLpTranslator.from_zm(model)).equal_contents(model)
assert PyMpsTranslator.to_zm(PyMpsTranslator.from_zm(model)).equal_contents(model)
folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
written = PyLpTranslator.from_zm(model, folder / "typed.lp")
assert_type(written, None)
assert (folder / "typed.lp").read_text() == lp_text

# Capsules share the content with another object.
shared = PyModel._from_capsule(model._to_capsule())
assert_type(shared, PyModel)
assert PyVariable._from_capsule(x._to_capsule()).is_equal(x)
assert PyExpression._from_capsule(model.objective._to_capsule()).is_equal(model.objective)
assert PySolution._from_capsule(drawn._to_capsule()) == drawn
assert PySense._from_capsule(PySense.Max._to_capsule()) == PySense.Max

# Analysis results, from the analysis itself and from the cache of a run.
bias = PyMaxBiasAnalysis().run(model, PyAnalysisCache())
assert_type(bias, "MaxBias")
assert bias.val == 3.0
run = PyPassManager([PyToUnconstrainedBinaryPipeline.create(10.0)]).run(model)
expansion = run.cache["integer-to-binary"]
assert_type(expansion, "IntegerToBinaryInfo | None")
assert expansion is not None and "units" in expansion.varmap
assert run.cache["no-such-pass"] is None

# A number wherever the module reads one is anything with __float__ or __index__ (NumPy's
# scalars, Fraction), on either side of an operator, in a comparison and as an argument; an
# integer is anything with __index__.
pair = x + y
for made, text in [
    (assert_type(np.int64(3) * x, PyExpression), "3 x"),
    (assert_type(np.float64(2.0) + x, PyExpression), "x + 2"),
    (assert_type(np.float32(1.5) - pair, PyExpression), "-x - y + 1.5"),
    (assert_type(pair * np.int8(2), PyExpression), "2 x + 2 y"),
    (assert_type(Fraction(1, 2) * x, PyExpression), "0.5 x"),
    (assert_type(units ** np.int64(2), PyExpression), "units^2"),
    (assert_type(pair ** np.uint8(2), PyExpression), "2 x y + x + y"),
    (assert_type(x <= np.int32(4), PyConstraint), "x <= 4"),
    (assert_type(pair >= (np.float32(0.5), "half"), PyConstraint), "x + y >= 0.5"),
    (assert_type(quicksum([np.int64(1), x, True]), PyExpression), "x + 2"),
    (assert_type(PyBounds(np.int64(0), np.float32(2.5)), PyBounds), "Bounds(lower=0, upper=2.5)"),
]:
    assert str(made) == text, (str(made), text)
assert model.objective.evaluate_sample({"x": np.int64(1), "y": np.float32(0.5), "units": 2}) == 6
scalar_drawn = PySolution.from_random(np.int64(5), np.uint8(1), None, model, None)
assert len(scalar_drawn) == 5 and scalar_drawn[np.int64(4)].counts >= 1
assert scalar_drawn.samples[np.int64(0), np.int64(1)] == scalar_drawn[0].sample[np.uint8(1)]
counted = PySolution.from_counts({"10": np.int64(3)}, model.environment, None, None, None, "LTR",
                                 [np.float32(0.5)], ["x", "y"])
assert counted.counts.tolist() == [3] and counted[0].sample.to_dict() == {"x": 1, "y": 0}

# NumPy's scalars on either side of the algebra, np.bool_ and np.int32 too.
for made, text in [
    (assert_type(np.int32(2) - pair, PyExpression), "-x - y + 2"),
    (assert_type(pair - np.int32(2), PyExpression), "x + y - 2"),
    (assert_type(np.bool_(True) + x, PyExpression), "x + 1"),
    (assert_type(x * np.bool_(True), PyExpression), "x"),
    (assert_type(np.float64(0.5) * pair, PyExpression), "0.5 x + 0.5 y"),
    (assert_type(pair >= np.float64(0.5), PyConstraint), "x + y >= 0.5"),
    (assert_type(pair == np.int64(1), PyConstraint), "x + y == 1"),
]:
    assert str(made) == text, (str(made), text)

# An array on either side: NumPy applies the operation to each element, an array of
# expressions comes back (of bools for a comparison), and for an expression an array of
# integers as the exponent.
weights: npt.NDArray[np.float64] = np.array([1.0, 2.0])
for terms, texts in [
    (assert_type(x * weights, npt.NDArray[np.object_]), ["x", "2 x"]),
    (assert_type(weights * x, npt.NDArray[np.object_]), ["x", "2 x"]),
    (assert_type(pair + weights, npt.NDArray[np.object_]), ["x + y + 1", "x + y + 2"]),
    (assert_type(weights - pair, npt.NDArray[np.object_]), ["-x - y + 1", "-x - y + 2"]),
    (assert_type(pair ** np.arange(1, 3), npt.NDArray[np.object_]), ["x + y", "2 x y + x + y"]),
]:
    assert terms.dtype == object and [str(t) for t in terms] == texts, (terms, texts)
for flags in [assert_type(x <= weights, npt.NDArray[np.bool_]),
              assert_type(pair >= weights, npt.NDArray[np.bool_]),
              assert_type(weights >= x, npt.NDArray[np.bool_])]:
    assert flags.dtype == np.bool_ and flags.shape == (2,)
growing = x + 0
growing += np.float64(1)
growing *= np.int64(2)
assert_type(growing, PyExpression)
assert str(growing) == "2 x + 2"

# A sample is a dict, or a subclass of one: keyed by names, by variables or by both.
by_name: dict[str, int] = {"x": 1, "y": 0, "units": 2}
ordered = OrderedDict([("x", 1.0), ("y", 0.0), ("units", 3.0)])
one = PySolution.from_dict(by_name, None, model, None, None, None, None)
assert one[0].obj_value == 5.0
assert PySolution.from_dict(ordered, None, model, None, None, None, None)[0].obj_value == 6.0
assert PySolution.from_dict({x: 1, "y": 1, "units": 0}, None, model, None, None, None,
                            None)[0].obj_value == 5.0
assert model.objective.evaluate_sample(ordered) == 6.0
# Values of any number type, alone or mixed in one dict, and samples of different value types
# in one sequence.
by_scalar: dict[str, np.float64] = {"x": np.float64(0), "y": np.float64(1),
                                    "units": np.float64(1)}
assert model.objective.evaluate_sample({"x": Fraction(1, 2), "y": 0, "units": 1}) == 2.5
mixed_types = PySolution.from_dicts([by_name, by_scalar], None, model, None, None, None, None)
assert [row.obj_value for row in mixed_types] == [5.0, 3.0]
counts_by_bits: dict[str, int] = {"10": 2, "01": 1}
assert PySolution.from_counts(counts_by_bits, model.environment, None, None, None, "LTR", None,
                              ["x", "y"]).counts.tolist() == [2, 1]

# A sequence argument is any sequence but a str: a tuple, a list, an ndarray.
in_bounds = {"x": [True, True], "y": (True, False)}
table = PySolution([by_name, {"x": 0, "y": 1, "units": 1}], (1, 1), np.array([0.0, 1.0]), None,
                   [True, True], None, in_bounds, None, None, model.environment, None)
assert len(table) == 2 and table.raw_energies is not None
chosen = PySolution.from_arrays(np.ones((2, 3)), ("x", "y", "units"), None, model, None, None,
                                None, np.array([0.5, 1.5]))
assert chosen.variable_names == names

# A filter's predicate and an IfElse condition may answer with NumPy's bool, as a comparison of
# NumPy's scalars gives.
assert len(listed.filter(lambda row: np.uint64(row.counts) > 1)) == 1
expand = PyPipeline([PyToUnconstrainedBinaryPipeline.create(10.0)])
for limit, expanded in [(1.0, True), (5.0, False)]:
    branch = PyIfElsePass([], lambda cache: np.float64(3.0) > limit, expand, PyPipeline([]))
    branched = PyPassManager([branch]).run(model)
    assert (branched.cache["integer-to-binary"] is not None) == expanded
