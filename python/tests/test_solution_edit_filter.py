import sys

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


def make(samples, counts=None, obj=None, feasible=None, constraints=None, env=None, vtypes=None):
    return zm.PySolution(samples, counts, None, obj, feasible, constraints, None, None, None, env,
                         vtypes)


@pytest.fixture
def sol():
    """Columns x (Binary) and y (Integer), two rows."""
    return make([{"x": 1, "y": 5}, {"x": 0, "y": -3}], counts=[2, 1],
                vtypes=[V.Binary, V.Integer])


def test_signatures():
    sigs = {"add_var": "($self, var, data, vtype)", "add_vars": "($self, vars, data, vtypes)",
            "remove_var": "($self, var)", "remove_vars": "($self, vars)",
            "filter": "($self, f)", "filter_feasible": "($self)"}
    for name, sig in sigs.items():
        assert getattr(zm.PySolution, name).__text_signature__ == sig
        assert getattr(zm.PySolution, name).__doc__ is None


# ---- column editing ------------------------------------------------------------------------

def test_add_var_appends_or_replaces_in_place(sol):
    view = sol[0]
    sol.add_var("z", [1.0, 0.0], None)
    assert sol.variable_names == ["x", "y", "z"] and view.sample.to_dict()["z"] == 1
    sol.add_var("x", np.array([2.5, -1.0]), V.Real)
    assert sol.variable_names == ["x", "y", "z"]
    assert sol.samples.tolist() == [[2.5, 5, 1], [-1.0, -3, 0]]
    assert sol.counts.tolist() == [2, 1]


@pytest.mark.parametrize("vtype, values, stored", [
    (V.Binary, [0.7, 1.9], [0, 1]), (V.Integer, [-2.7, 3], [-2, 3]),
    (V.Spin, [-1.5, 1.0], [-1, 1]), (V.Real, [float("inf"), 0.25], [float("inf"), 0.25]),
])
def test_add_var_converts_by_kind(sol, vtype, values, stored):
    sol.add_var("c", values, vtype)
    assert [row[-1] for row in sol.samples.tolist()] == stored


@pytest.mark.parametrize("vtype, values", [(None, [2.0, 0.0]), (V.Spin, [0.5, 1.0]),
                                           (V.Integer, [float("nan"), 1.0])])
def test_refused_values_change_nothing(sol, vtype, values):
    with pytest.raises(zm.PySampleIncompatibleVtypeError):
        sol.add_var("y", values, vtype)
    assert sol.samples.tolist() == [[1, 5], [0, -3]]


def test_a_variable_key_brings_its_own_name_and_type(sol):
    e = zm.PyEnvironment()
    s = zm.PyVariable("s", V.Spin, None, e)
    sol.add_var(s, [1.0, -1.0], V.Real)  # the vtype argument is ignored
    assert sol.samples.tolist() == [[1, 5, 1], [0, -3, -1]]
    with pytest.raises(zm.PySampleIncompatibleVtypeError):
        sol.add_var(s, [0.5, 1.0], V.Real)
    sol.add_var(~zm.PyVariable("b", V.Binary, None, e), [7, 7], None)  # a twin: nothing
    sol.add_var("t", [7], V.InvertedBinary)
    assert sol.variable_names == ["x", "y", "s"]


def test_removed_variable_key():
    m = zm.PyModel("m", S.Min, None)
    a = m.add_variable("a")
    m.substitute(a, m.add_variable("b"))
    target = make([{"v": 1}], vtypes=[V.Binary])
    for call in (lambda: target.add_var(a, [1], None), lambda: target.remove_var(a)):
        with pytest.raises(zm.PyVariableNotExistingError, match="^variable does not exist: 0$"):
            call()
    assert target.variable_names == ["v"]
    target.add_var("w", [0], V.Binary)
    with pytest.raises(zm.PyVariableNotExistingError, match="^variable does not exist: 0$"):
        target.remove_vars(["w", a, "v"])  # the keys before the failing one are removed
    assert target.variable_names == ["v"]


def test_a_column_must_hold_one_value_per_row(sol):
    with pytest.raises(zm.PySampleIncorrectLengthError,
                       match="^sample incorrect length: expected 2 values for 'z', is 3$"):
        sol.add_var("z", [1, 0, 1], None)
    sol.remove_vars(["y", "x"])
    assert (len(sol), sol.counts.tolist()) == (0, [2, 1])
    with pytest.raises(zm.PySampleIncorrectLengthError):
        sol.add_var("x", [1.0], None)  # without columns, the counts tell the rows
    sol.add_var("x", [1.0, 0.0], None)
    assert sol.samples.tolist() == [[1], [0]]
    with pytest.raises(zm.PySampleIncorrectLengthError):
        sol.add_var("x", [1.0, 0.0, 1.0], None)  # the only column replaced by a longer one


def test_argument_errors(sol):
    cases = [
        (lambda: sol.add_var(1, [1, 0], None), "var", "keys have to be 'str' or 'Variable'"),
        (lambda: sol.add_var("z", "10", None), "data", ""),
        (lambda: sol.add_var("z", [1, "a"], None), "data", ""),
        (lambda: sol.add_var("z", [1, 0], 1), "vtype", ""),
        (lambda: sol.add_vars("ab", [[1, 0]], None), "vars", ""),
        (lambda: sol.add_vars(["a"], [[1, 0]], [V.Binary, 2]), "vtypes", ""),
        (lambda: sol.add_vars(["a"], ["10"], None), "data", ""),
        (lambda: sol.remove_vars([None]), "vars", "keys have to be 'str' or 'Variable'"),
    ]
    for call, param, text in cases:
        with pytest.raises(TypeError, match=f"^argument '{param}': {text}"):
            call()
    assert sol.variable_names == ["x", "y"]


def test_add_vars_walks_the_shortest_list_and_keeps_earlier_columns(sol):
    with pytest.raises(zm.PySampleIncompatibleVtypeError):
        sol.add_vars(["a", "b"], [[0.0, 1.0], [2.0, 0.0]], [None, None])
    assert sol.variable_names == ["x", "y", "a"]
    sol.add_vars(["c", "d", "e"], np.array([[1.0, 1.0], [0.0, 1.0]]), None)
    assert sol.variable_names == ["x", "y", "a", "c", "d"]  # no error, e has no data
    sol.add_vars(["r", "s"], [[0.5, 2.0], [1.0, -1.0]], [V.Real, V.Spin, V.Binary])
    assert sol.samples.tolist()[0][-2:] == [0.5, 1]


def test_remove_var_and_remove_vars(sol):
    sol.remove_var("w")
    sol.add_var("z", [1, 1], None)
    sol.remove_vars(["x", "w", "z"])
    assert sol.variable_names == ["y"] and sol.counts.tolist() == [2, 1]
    x = zm.PyVariable("y", V.Integer, None, zm.PyEnvironment())
    sol.remove_var(x)
    assert (sol.variable_names, len(sol)) == ([], 0)


def test_editing_holds_the_solution_exclusively(sol):
    class Sneaky:
        def __float__(self):
            return float(len(sol))  # reads the solution while add_var converts

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        sol.add_var("z", [Sneaky(), 0.0], None)
    assert sol.variable_names == ["x", "y"]


# ---- filtering -----------------------------------------------------------------------------

@pytest.fixture
def evaluated():
    m = zm.PyModel("m", S.Min, None)
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = x + 2 * y
    m.add_constraint(x + y <= 1, "cap")
    return zm.PySolution.from_dicts([{"x": 1, "y": 1}, {"x": 0, "y": 1}, {"x": 1, "y": 0}],
                                    None, m, None, [3, 2, 1], None, [9.0, 8.0, 7.0])


def test_filter_keeps_the_rows_the_predicate_accepts(evaluated):
    kept = evaluated.filter(lambda v: v.obj_value >= 2)
    assert kept.samples.tolist() == [[1, 1], [0, 1]] and kept.counts.tolist() == [3, 2]
    assert kept.raw_energies.tolist() == [9.0, 8.0] and kept[0].constraints == {"cap": False}
    same = evaluated.filter(lambda v: True)
    assert same == evaluated and same is not evaluated
    same.add_var("z", [1, 1, 1], None)
    assert evaluated.variable_names == ["x", "y"]
    none = evaluated.filter(lambda v: np.bool_(False))
    assert (len(none), none.variable_names, none.obj_values.tolist()) == (0, ["x", "y"], [])
    assert evaluated.filter(lambda v: np.float64(1.0) < v.counts).counts.tolist() == [3, 2]


def test_filter_without_columns_never_calls_the_predicate():
    calls = []
    empty = make([]).filter(lambda v: calls.append(v))
    assert (len(empty), calls) == (0, [])


def test_filter_predicate_failures(evaluated):
    calls = []

    def boom(view):
        calls.append(view)
        raise ValueError("boom")

    with pytest.raises(zm.PyComputationError,
                       match="^error during computation: ValueError: boom$") as info:
        evaluated.filter(boom)
    assert len(calls) == 1 and type(info.value.__cause__) is ValueError
    for result, kind in [(1, "int"), (None, "NoneType"), ("yes", "str")]:
        with pytest.raises(zm.PyComputationError,
                           match=f"^error during computation: TypeError: '{kind}' object") as info:
            evaluated.filter(lambda v, r=result: r)
        # The module refused the predicate's answer: nothing of the caller's to chain.
        assert info.value.__cause__ is None

    class Mute(Exception):
        def __str__(self):
            raise RuntimeError

    with pytest.raises(zm.PyComputationError, match=r"Mute: <exception str\(\) failed>$"):
        evaluated.filter(lambda v: (_ for _ in ()).throw(Mute()))
    with pytest.raises(TypeError, match="^The parameter 'f' must be a callable$"):
        evaluated.filter(5)
    assert len(evaluated) == 3


def test_kept_views_show_the_rows_as_filtered(evaluated):
    kept = []
    evaluated.filter(lambda v: kept.append(v) or True)
    evaluated.add_var("x", [0, 0, 0], None)
    evaluated.obj_values = np.array([0.0, 0.0, 0.0])
    assert [v.sample.to_dict()["x"] for v in kept] == [1, 0, 1]
    assert [v.obj_value for v in kept] == [3.0, 2.0, 1.0]
    assert [v.counts for v in kept] == [3, 2, 1]


def test_a_predicate_may_not_hang_on_writing_the_solution(evaluated):
    # through the same object: refused by the receiver's hold, reported as the predicate's
    with pytest.raises(zm.PyComputationError, match="RuntimeError: Already borrowed"):
        evaluated.filter(lambda v: evaluated.add_var("z", [1, 1, 1], None))
    # through another handle of the same solution: the write succeeds, and the filter
    # works on the rows as they were when it started
    twin = zm.PySolution._from_capsule(evaluated._to_capsule())

    def write(view):
        twin.remove_var("y")
        twin.aggregate()
        return view.sample.to_dict()["y"] == 1

    kept = evaluated.filter(write)
    assert kept.variable_names == ["x", "y"] and kept.counts.tolist() == [3, 2]
    assert evaluated.variable_names == ["x"]


def test_filter_feasible(evaluated):
    feasible = evaluated.filter_feasible()
    assert feasible.samples.tolist() == [[0, 1], [1, 0]] and feasible.counts.tolist() == [2, 1]
    assert feasible.obj_values.tolist() == [2.0, 1.0] and feasible.raw_energies.tolist() == [8, 7]
    assert all(v.feasible for v in feasible)
    with pytest.raises(zm.PyComputationError, match="^error during computation: no feasible "
                       "information on solution, evaluate first.$"):
        make([{"v": 1}], vtypes=[V.Binary]).filter_feasible()


def test_filtering_leaks_no_references(evaluated):
    marker = object()

    def keep(view):
        return marker is not None

    def fail(view):
        raise ValueError(marker)

    def run():
        evaluated.filter(keep)
        evaluated.filter_feasible()
        try:
            evaluated.filter(fail)
        except zm.PyComputationError:
            pass

    run()
    before = (sys.getrefcount(marker), sys.getrefcount(keep), sys.getrefcount(fail))
    for _ in range(50):
        run()
    assert (sys.getrefcount(marker), sys.getrefcount(keep), sys.getrefcount(fail)) == before
