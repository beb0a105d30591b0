import math

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense
Raw = zm.PyValueSource.Raw
Obj = zm.PyValueSource.Obj


def make(rows, counts=None, raw=None, obj=None, feasible=None, constraints=None, sense=None):
    """Rows of a single Integer column `v`."""
    return zm.PySolution([{"v": r} for r in rows], counts, raw, obj, feasible, constraints, None,
                         None, sense, None, [V.Integer])


def test_signatures():
    sigs = {"best": "($self)", "expectation_value": "($self, value_toggle)",
            "feasibility_ratio": "($self)", "cvar": "($self, alpha, value_toggle)",
            "temperature_weighted": "($self, beta, value_toggle)",
            "highest_constraint_violation": "($self)", "aggregate": "($self)"}
    for name, sig in sigs.items():
        assert getattr(zm.PySolution, name).__text_signature__ == sig
        assert getattr(zm.PySolution, name).__doc__ is None


@pytest.mark.parametrize("values, sense, rows", [
    ([3000.0, 1000.0, 1000.0000000000001, 2000.0], S.Min, [1, 2]),
    ([3000.0, 1000.0, 1000.000000000001, 2000.0], S.Min, [1]),
    ([3000.0, 1000.0, 1000.0000000000001, 2000.0], S.Max, [0]),
    ([-0.0, 0.0, 1.0], S.Min, [0, 1]),
])
def test_best_returns_all_ties(values, sense, rows):
    sol = make(range(len(values)), obj=values, feasible=[True] * len(values), sense=sense)
    best = sol.best()
    assert [v.sample.to_dict()["v"] for v in best] == rows


def test_best_skips_infeasible_rows_and_shares_the_solution():
    sol = make([0, 1, 2], obj=[1.0, 2.0, 3.0], feasible=[False, True, True])
    (view,) = sol.best()
    assert view.obj_value == 2.0
    sol.add_var("w", [5, 6, 7], V.Integer)
    assert view.sample.to_dict() == {"v": 1, "w": 6}  # a live view of this solution
    assert make([0], obj=[1.0], feasible=[False]).best() is None
    assert make([0], obj=[1.0]).best() is None
    assert make([0], feasible=[True]).best() is None


def test_expectation_value_and_feasibility_ratio():
    sol = make([0, 1], counts=[1, 3], obj=[2.0, 4.0], feasible=[True, False])
    assert sol.expectation_value(Obj) == 3.5
    assert sol.feasibility_ratio() == 0.25
    assert make([0, 1], counts=[2, 2], feasible=[True, False]).feasibility_ratio() == 0.5
    empty = make([])
    empty.obj_values = np.array([])
    assert math.isnan(empty.expectation_value(Obj))  # no rows, an empty list
    cases = [
        (lambda: sol.expectation_value(Raw), "Field 'raw_energies' not evaluated."),
        (lambda: make([0]).expectation_value(Obj), "Field 'obj_values' not evaluated."),
        (lambda: make([0]).feasibility_ratio(), "feasible is not set."),
    ]
    for call, text in cases:
        with pytest.raises(zm.PyComputationError, match=f"^error during computation: {text}$"):
            call()


@pytest.mark.parametrize("alpha, expected", [(0.5, 1.5), (1.0, 2.5), (0.01, 1.0)])
def test_cvar_ignores_counts(alpha, expected):
    sol = make([0, 1, 2, 3], counts=[9, 1, 1, 1], raw=[4.0, 1.0, 3.0, 2.0])
    assert sol.cvar(alpha, Raw) == expected


@pytest.mark.parametrize("alpha, text", [(0.0, "0"), (1.5, "1.5"), (float("nan"), "NaN"),
                                         (-1e-7, "-0.0000001")])
def test_cvar_alpha_is_checked_before_the_list(alpha, text):
    with pytest.raises(zm.PyComputationError,
                       match=rf"^error during computation: alpha not in \(0, 1\], is {text}$"):
        make([0]).cvar(alpha, Obj)


def test_temperature_weighted():
    sol = make([0, 1, 2], counts=[1, 2, 3], obj=[1.0, -2.0, 0.5])
    assert sol.temperature_weighted(0.0, Obj) == pytest.approx(sol.expectation_value(Obj))
    weights = [1 * math.exp(-1.0), 2 * math.exp(2.0), 3 * math.exp(-0.5)]
    expected = sum(w * v for w, v in zip(weights, [1.0, -2.0, 0.5])) / sum(weights)
    assert sol.temperature_weighted(1, Obj) == pytest.approx(expected)
    for beta, text in [(-1.0, "-1"), (float("inf"), "inf")]:
        with pytest.raises(zm.PyComputationError,
                           match=f"^error during computation: beta needs to be >= 0, is {text}$"):
            make([0]).temperature_weighted(beta, Raw)
    with pytest.raises(zm.PyComputationError, match="Field 'raw_energies' not evaluated."):
        sol.temperature_weighted(-0.0, Raw)


def test_argument_conversion():
    sol = make([0], obj=[1.0])
    for call, param in [(lambda: sol.expectation_value(None), "value_toggle"),
                        (lambda: sol.expectation_value(1), "value_toggle"),
                        (lambda: sol.cvar("a", Obj), "alpha"),
                        (lambda: sol.cvar(0.5, S.Min), "value_toggle"),
                        (lambda: sol.temperature_weighted(None, Obj), "beta")]:
        with pytest.raises(TypeError, match=f"^argument '{param}': "):
            call()
    with pytest.raises(TypeError):
        sol.cvar(0.5)
    assert sol.cvar(1, value_toggle=Obj) == 1.0  # an int alpha converts


def test_highest_constraint_violation():
    sol = make([0, 1, 2], constraints=[{"a": False, "b": True}, {"a": True, "b": False},
                                       {"a": True, "b": False}])
    assert sol.highest_constraint_violation() == "b"
    assert make([0], constraints=[{"ok": True}]).highest_constraint_violation() == "ok"
    m = zm.PyModel("m", S.Min, None)
    m.objective = m.add_variable("x") * 1
    evaluated = zm.PySolution.from_dict({"x": 1}, None, m, None, None, None, None)
    with pytest.raises(zm.PyComputationError,
                       match="^error during computation: constraints is not set.$"):
        evaluated.highest_constraint_violation()


def test_aggregate_returns_a_new_solution():
    sol = zm.PySolution([{"a": 0, "b": 1}, {"a": 0, "b": 1}, {"a": 1, "b": 1}], [1, 2, 5],
                        [0.5, 0.6, 0.7], None, None, None, None, None, None, None,
                        [V.Binary, V.Binary])
    merged = sol.aggregate()
    # the constructor aggregates already: the solution keeps its own rows either way
    assert merged.samples.tolist() == [[0, 1], [1, 1]] and merged.counts.tolist() == [3, 5]
    assert merged.raw_energies.tolist() == [0.5, 0.7] and merged == sol
    merged.add_var("c", [1, 1], None)
    assert sol.variable_names == ["a", "b"]


def test_aggregate_merges_rows_made_equal_by_editing():
    sol = make([0, 1, 2], counts=[1, 2, 5])
    sol.add_var("v", [0, 0, 1], V.Binary)
    assert len(sol) == 3
    merged = sol.aggregate()
    assert merged.samples.tolist() == [[0], [1]] and merged.counts.tolist() == [3, 5]
    assert len(sol) == 3 and sol.counts.tolist() == [1, 2, 5]
