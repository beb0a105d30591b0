import math

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense


def make(samples, counts=None, raw_energies=None, obj_values=None, feasible=None,
         constraints=None, variables_bounds=None, timing=None, sense=None, env=None, vtypes=None):
    return zm.PySolution(samples, counts, raw_energies, obj_values, feasible, constraints,
                         variables_bounds, timing, sense, env, vtypes)


@pytest.fixture
def env():
    e = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, e)
    zm.PyVariable("s", V.Spin, None, e)
    zm.PyVariable("r", V.Real, None, e)
    return e


@pytest.fixture
def three_rows(env):
    return make([{"x": 1, "s": -1, "r": 2.5}, {"x": 0, "s": 1, "r": 0.5},
                 {"x": 1, "s": 1, "r": 0.0}], counts=[3, 1, 2], env=env)


# ---- constructor ---------------------------------------------------------------------------

def test_class_surface():
    assert zm.PySolution.__text_signature__ == (
        "(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds, "
        "timing, sense, env, vtypes)")
    assert zm.PySolution.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (zm.PySolution,), {})
    with pytest.raises(TypeError, match="vtypes"):
        zm.PySolution([], None, None, None, None, None, None, None, None, None)
    assert zm.__all__.index("PySolution") == zm.__all__.index("PyConstraintCollection") + 1
    assert zm.__all__.index("PyTimer") == zm.__all__.index("PySolution") + 1


def test_empty_samples_look_at_nothing_else():
    timing = zm.PyTimer.start().stop()
    sol = make([], counts=[1, 2, 3], timing=timing, sense=S.Max, vtypes=[V.Binary])
    assert (len(sol), sol.variable_names, sol.sense) == (0, [], S.Max)
    assert sol.runtime == timing and sol.counts.tolist() == []


def test_columns_come_from_the_environment_in_its_order(env):
    sol = make([{"r": 0.5, "s": -1, "x": 1}], env=env)
    assert sol.variable_names == ["x", "s", "r"]
    with env:
        assert make([{"r": 0.5, "s": -1, "x": 1}]).variable_names == ["x", "s", "r"]
    assert sol.samples.tolist() == [[1, -1, 0.5]]


def test_without_environment_the_first_keys_typed_by_vtypes():
    sol = make([{"b": 1, "a": 2.5, "n": 7, "i": 1}, {"b": 0, "a": 1, "n": -3, "i": 0}],
               vtypes=[V.Binary, V.Real, V.Integer, V.InvertedBinary])
    assert sol.variable_names == ["b", "a", "n"]  # the inverted binary column is dropped
    assert sol.samples.tolist() == [[1, 2.5, 7], [0, 1.0, -3]]
    assert [type(v) for v in sol.samples.tolist()[1]] == [int, float, int]


def test_keys_by_name_only(env):
    other = zm.PyEnvironment()
    x_elsewhere = zm.PyVariable("x", V.Binary, None, other)
    sol = make([{x_elsewhere: 1, "s": 1, "r": 0}], env=env)
    assert sol[0].sample.to_dict() == {"x": 1, "s": 1, "r": 0.0}


def test_inverted_twin_key_is_read_and_dropped():
    e = zm.PyEnvironment()
    x = zm.PyVariable("x", V.Binary, None, e)
    x.inv()
    zm.PyVariable("y", V.Binary, None, e)
    sol = make([{"x": 1, "~x": 0, "y": 1}], env=e)
    assert sol.variable_names == ["x", "y"]


def test_duplicate_rows_are_aggregated(env):
    rows = [{"x": 1, "s": 1, "r": 1}] * 2
    assert make(rows, counts=[2, 3], env=env).counts.tolist() == [5]
    assert make(rows, env=env).counts.tolist() == [2]


@pytest.mark.parametrize("vtype, value, stored", [
    (V.Binary, 1.9, 1), (V.Binary, 0.7, 0), (V.Spin, -1.5, -1), (V.Integer, -2.7, -2),
    (V.Real, math.inf, math.inf),
])
def test_values_are_truncated_by_column_kind(vtype, value, stored):
    assert make([{"v": value}], vtypes=[vtype])[0].sample["v"] == stored


@pytest.mark.parametrize("vtype, value", [
    (V.Binary, 2.0), (V.Binary, -1.0), (V.Spin, 0.5), (V.Spin, 2), (V.Integer, 2.0**63),
    (V.Binary, math.nan), (V.Spin, math.nan), (V.Integer, math.nan),
])
def test_values_that_do_not_fit_their_kind(vtype, value):
    with pytest.raises(zm.PySampleIncompatibleVtypeError,
                       match="sample contains incompatible variable assignments"):
        make([{"v": value}], vtypes=[vtype])


def test_nan_is_a_real_value():
    sol = make([{"v": math.nan}], vtypes=[V.Real])
    assert math.isnan(sol[0].sample["v"])


@pytest.mark.parametrize("kwargs, message", [
    (dict(vtypes=[V.Binary]),
     "The number of variables does not match the number of variable types."),
    (dict(counts=[1]), "counts length does not match number of samples."),
    (dict(raw_energies=[1.0]), "energies length does not match number of samples."),
    (dict(obj_values=[1.0]), "obj_values length does not match number of samples."),
    (dict(constraints=[{"c": True}]), "constraints length does not match number of samples."),
    (dict(variables_bounds={"x": [True, True], "s": [True]}),
     "variables_bounds at index '1' length does not match number of samples."),
])
def test_length_checks(env, kwargs, message):
    rows = [{"x": 1, "s": 1, "r": 1}, {"x": 0, "s": 1, "r": 1}]
    with pytest.raises(ValueError, match=message):
        make(rows, env=env, **kwargs)


def test_checks_run_in_order(env):
    # vtypes, then counts, energies and objective values, before the samples are read
    with pytest.raises(ValueError, match="counts length"):
        make([{"x": 1}, {"x": 1, "s": 1}], counts=[1], raw_energies=[1.0], env=env)
    with pytest.raises(ValueError, match="samples have different lengths."):
        make([{"x": 1, "s": 1, "r": 1}, {"x": 1}], env=env)
    with pytest.raises(zm.PyVariableNotExistingError, match="variable does not exist: y"):
        make([{"x": 1, "s": 1, "r": 1, "y": 1}], env=env)


def test_no_environment_is_raised_only_when_needed():
    with pytest.raises(zm.PyNoActiveEnvironmentFoundError, match="no active environment found."):
        make([{"x": 1}])
    with pytest.raises(zm.PyVariableNotExistingError):  # the keys fail before the types
        make([{"x": 1}, {"y": 1}])


@pytest.mark.parametrize("samples, param, text", [
    ([{1: 1.0}], "samples", "keys have to be 'str' or 'Variable'"),
    ("ab", "samples", "str"),
    ([{"x": "one"}], "samples", "must be real number"),
    ([[1]], "samples", "PyDict"),
])
def test_samples_conversion_errors(samples, param, text):
    with pytest.raises(TypeError, match=f"argument '{param}': .*{text}"):
        make(samples, vtypes=[V.Binary])


@pytest.mark.parametrize("kwargs, param", [
    (dict(counts=[1.5]), "counts"), (dict(feasible=[1]), "feasible"),
    (dict(sense=0), "sense"), (dict(env="e"), "env"), (dict(vtypes=[0]), "vtypes"),
    (dict(timing=1.0), "timing"), (dict(constraints=[{"c": 1}]), "constraints"),
    (dict(variables_bounds={"x": [1]}), "variables_bounds"),
])
def test_other_conversion_errors(kwargs, param):
    with pytest.raises(TypeError, match=f"argument '{param}'"):
        make([{"x": 1}], vtypes=[V.Binary], **kwargs)
    with pytest.raises(OverflowError):
        make([{"x": 1}], vtypes=[V.Binary], counts=[-1])


def test_row_data_and_results_are_kept(env):
    sol = make([{"x": 1, "s": 1, "r": 1}, {"x": 0, "s": 1, "r": 1}], counts=[4, 5],
               raw_energies=[1.0, 2.0], obj_values=[3.0, 4.0], feasible=[True, False],
               constraints=[{"c": True, "d": False}, {"c": False, "d": False}],
               variables_bounds={"x": [True, False]}, sense=S.Max, env=env)
    rows = list(sol)
    assert [(r.counts, r.raw_energy, r.obj_value, r.feasible) for r in rows] == [
        (4, 1.0, 3.0, True), (5, 2.0, 4.0, False)]
    assert rows[0].constraints == {"c": True, "d": False}
    assert rows[1].variable_bounds == {"x": False}
    assert sol.sense == S.Max


# Input that would leave columns or result lists of different lengths is refused.

def test_a_sample_missing_a_variable_is_refused(env):
    with pytest.raises(zm.PySampleIncorrectLengthError,
                       match="expected a value of 'r' in each of the 2 samples, found 0"):
        make([{"x": 1, "s": 1}, {"x": 0, "s": 1}], env=env)


def test_a_variable_given_twice_in_one_sample_is_refused(env):
    x = env.get_variable("x")
    with pytest.raises(zm.PySampleIncorrectLengthError,
                       match="'x' in each of the 1 samples, found 2"):
        make([{"x": 1, x: 1, "s": 1}], env=env, vtypes=[V.Binary, V.Spin, V.Real])


def test_feasible_and_constraint_lengths_are_checked(env):
    rows = [{"x": 1, "s": 1, "r": 1}, {"x": 0, "s": 1, "r": 1}]
    with pytest.raises(ValueError, match="feasible length does not match number of samples."):
        make(rows, feasible=[True], env=env)
    with pytest.raises(ValueError, match="constraint 'd' has results for 1 of 2 samples."):
        make(rows, constraints=[{"c": True, "d": True}, {"c": True}], env=env)


@pytest.mark.parametrize("kwargs, what", [
    (dict(constraints=[{"c0": True}, {"c0": False}]), "constraints"),
    (dict(feasible=[True, False]), "feasible"),
    (dict(variables_bounds={"x": [True, False]}), "variables_bounds at index '0'"),
])
def test_results_need_the_rows_that_only_columns_make(kwargs, what):
    # Samples that give no column make no rows: flags for their rows could not be saved.
    with pytest.raises(ValueError, match=f"^{what} length does not match number of rows: the "
                                         "samples give no column.$"):
        make([{}, {}], vtypes=[], **kwargs)
    # Counts and values are kept, and save and load unchanged.
    sol = make([{}, {}], counts=[1, 2], raw_energies=[0.5, 1.5], obj_values=[2.0, 3.0],
               constraints=[{}, {}], vtypes=[])
    back = zm.PySolution.decode(sol.encode())
    assert (back.counts.tolist(), back.raw_energies.tolist(), back.obj_values.tolist()) == (
        [1, 2], [0.5, 1.5], [2.0, 3.0])


def test_vtypes_must_cover_the_environment(env):
    with pytest.raises(ValueError, match="number of variable types"):
        make([{"x": 1, "s": 1}], env=env, vtypes=[V.Binary, V.Spin])


# ---- accessors -----------------------------------------------------------------------------

def test_length_counts_rows_not_reads(three_rows):
    assert len(three_rows) == 3
    assert three_rows.counts.dtype == np.uint64 and three_rows.counts.tolist() == [3, 1, 2]
    assert len(make([], counts=[1, 2])) == 0


def test_indexing(three_rows):
    assert three_rows[2].sample.to_dict() == {"x": 1, "s": 1, "r": 0.0}
    assert three_rows[True].counts == 1
    with pytest.raises(IndexError, match="Index 3 out of bounds"):
        three_rows[3]
    with pytest.raises(ValueError, match="Expected a non-negative number, received: -1"):
        three_rows[-1]
    for key in ["0", 1.0, slice(0, 1), (0,), 2**64]:
        with pytest.raises(TypeError, match="unsupported type for indexing"):
            three_rows[key]


def test_iteration_gives_live_result_views(three_rows):
    views = list(three_rows)
    assert [str(v) for v in views] == [str(v) for v in three_rows.results]
    assert [v.counts for v in views] == [3, 1, 2]
    assert views[1].obj_value is None
    three_rows.obj_values = np.array([1.0, 2.0, 3.0])
    assert views[1].obj_value == 2.0


def test_list_properties_are_copies(three_rows):
    counts = three_rows.counts
    counts[0] = 99
    assert three_rows.counts.tolist() == [3, 1, 2]
    assert three_rows.obj_values is None and three_rows.raw_energies is None
    three_rows.obj_values = np.array([1.0, 2.0])  # any length is stored
    values = three_rows.obj_values
    assert values.dtype == np.float64 and values.tolist() == [1.0, 2.0]
    values[0] = 7
    assert three_rows.obj_values.tolist() == [1.0, 2.0]
    three_rows.obj_values = None
    assert three_rows.obj_values is None


def test_list_setters_refuse(three_rows):
    three_rows.raw_energies = np.array([1.0, 2.0, 3.0])
    for bad in [np.array([1.0], dtype=np.float32), np.zeros((3, 1)), [1.0, 2.0, 3.0],
                np.array([1, 2, 3])]:
        with pytest.raises(TypeError, match="argument 'values'"):
            three_rows.raw_energies = bad
    with pytest.raises(TypeError, match="The given array is not contiguous"):
        three_rows.raw_energies = np.arange(6.0)[::2]
    with pytest.raises(TypeError, match="The given array is not contiguous"):
        three_rows.raw_energies = np.arange(3.0)[::-1]
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del three_rows.raw_energies
    assert three_rows.raw_energies.tolist() == [1.0, 2.0, 3.0]
    three_rows.raw_energies = np.asfortranarray(np.arange(3.0))
    assert three_rows.raw_energies.tolist() == [0.0, 1.0, 2.0]


def test_runtime(three_rows):
    assert three_rows.runtime is None
    t = zm.PyTimer.start().stop()
    three_rows.runtime = t
    got = three_rows.runtime
    assert got == t and got is not t
    t.add_qpu(1.0)
    assert three_rows.runtime.qpu is None
    with pytest.raises(TypeError, match="argument 'timing'"):
        three_rows.runtime = None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del three_rows.runtime


def test_read_only_properties(three_rows):
    assert three_rows.sense == S.Min and three_rows.variable_names == ["x", "s", "r"]
    for name in ["samples", "counts", "results", "sense", "variable_names", "best_sample_idx"]:
        with pytest.raises(AttributeError):
            setattr(three_rows, name, None)


def test_best_sample_idx(env):
    rows = [{"x": 1, "s": 1, "r": 1}, {"x": 0, "s": 1, "r": 1}, {"x": 0, "s": -1, "r": 1}]
    sol = make(rows, obj_values=[2.0, 1.0, 1.0], feasible=[True, True, True], env=env)
    assert sol.best_sample_idx == 1
    assert make(rows, obj_values=[2.0, 1.0, 1.0], feasible=[True, False, False],
                env=env).best_sample_idx == 0
    assert make(rows, obj_values=[2.0, 1.0, 1.0], env=env).best_sample_idx is None


def test_equality(env, three_rows):
    assert three_rows == three_rows and not three_rows != three_rows
    assert (three_rows == 5) is False and (three_rows != 5) is True
    with pytest.raises(TypeError):
        three_rows < three_rows
    swapped = make([{"v": 1, "w": 0}], vtypes=[V.Binary, V.Binary])
    assert swapped == make([{"w": 0, "v": 1}], vtypes=[V.Binary, V.Binary])
    with_nan = make([{"v": math.nan}], vtypes=[V.Real])
    assert with_nan != with_nan
    with pytest.raises(TypeError):
        hash(three_rows)


def test_equality_is_one_way_for_results(env):
    row = [{"x": 1, "s": 1, "r": 1}]
    plain = make(row, env=env)
    with_results = make(row, constraints=[{"c": True}], env=env)
    assert plain == with_results and with_results != plain


def test_no_reference_leaks(env):
    import sys

    key, value = "x", 0.75
    t = zm.PyTimer.start().stop()
    rows = [{key: value, "s": 1, "r": value}]
    bad = [{key: value, "s": 0.5, "r": value}]

    def run():
        sol = make(rows, timing=t, env=env)
        view = sol[0]
        view.sample.to_dict(), list(view.sample), str(view), view.constraints, view.counts
        sol.samples.tolist(), sol.samples[(0, 0)], list(sol), sol.runtime, sol.counts
        sol.obj_values = np.array([1.0])
        sol == sol, repr(sol), sol.print("row", 80, 5, 10, 10, "after")
        zm.PySolution.decode(sol.encode()), zm.PySolution._from_capsule(sol._to_capsule())
        for fail in (lambda: make(bad, env=env), lambda: sol[5], lambda: view.sample["y"],
                     lambda: sol.samples[-1], lambda: sol.samples["a"]):
            try:
                fail()
            except Exception:
                pass

    run()
    types = [type(o) for o in (t, make(rows, env=env)[0], make(rows, env=env).samples)]
    before = [sys.getrefcount(o) for o in (key, value, t, rows, *types)]
    for _ in range(100):
        run()
    assert [sys.getrefcount(o) for o in (key, value, t, rows, *types)] == before
