"""Expressions and models evaluated on solutions and their rows."""

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


@pytest.fixture
def model():
    m = zm.PyModel("m", S.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    m.objective = 2 * x + 3 * y
    m.add_constraint(x + y <= 1, "cap")
    m.add_constraint(x == 1, "fix")
    return m


def solution(model, rows):
    return zm.PySolution(rows, None, None, None, None, None, None, None, None,
                         model.environment, None)


def test_expression_on_solutions_and_rows(model):
    sol = solution(model, [{"x": 1, "y": 0}, {"x": 1, "y": 1}, {"x": 0, "y": 0}])
    values = model.objective.evaluate(sol)
    assert values.dtype == np.float64 and values.tolist() == [2.0, 5.0, 0.0]
    assert model.objective.evaluate_sample(sol.samples[1]) == 5.0
    assert model.objective.evaluate_sample({"x": 1, "y": 1}) == 5.0
    assert model.objective.evaluate(solution(model, [])).tolist() == []
    with pytest.raises(TypeError, match="argument 'sol'"):
        model.objective.evaluate({"x": 1})
    with pytest.raises(TypeError, match=r"(?s)argument 'sample': failed to extract enum SampleIn"):
        model.objective.evaluate_sample(5)


def test_model_evaluation(model):
    sol = solution(model, [{"x": 1, "y": 0}, {"x": 1, "y": 1}, {"x": 0, "y": 0}])
    evaluated = model.evaluate(sol)
    assert evaluated is not sol and evaluated.obj_values.tolist() == [2.0, 5.0, 0.0]
    row = model.evaluate_sample(sol.samples[1])
    assert row.obj_value == 5.0 and row.feasible is False
    assert row.obj_value == list(evaluated.results)[1].obj_value
    assert [k for k, _ in model.violated_constraints(sol.samples[1])] == ["cap"]
    assert [k for k, _ in model.violated_constraints(sol.samples[2])] == ["fix"]
    assert len(model.violated_constraints(sol.samples[0])) == 0
    with pytest.raises(TypeError, match="argument 'sample'"):
        model.evaluate_sample({"x": 1, "y": 0})
    other = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, other)
    only_x = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, None, other, None)
    with pytest.raises(zm.PyEvaluationError, match="variable 'y' is not contained in sample"):
        model.evaluate(only_x)
