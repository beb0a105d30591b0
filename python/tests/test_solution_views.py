import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype


def make(samples, counts=None, env=None, vtypes=None, **kw):
    return zm.PySolution(samples, counts, kw.get("raw_energies"), kw.get("obj_values"),
                         kw.get("feasible"), kw.get("constraints"), kw.get("variables_bounds"),
                         None, None, env, vtypes)


@pytest.fixture
def env():
    e = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, e)
    zm.PyVariable("s", V.Spin, None, e)
    zm.PyVariable("r", V.Real, None, e)
    return e


@pytest.fixture
def sol(env):
    return make([{"x": 1, "s": -1, "r": 2.5}, {"x": 0, "s": 1, "r": 2.0}], counts=[3, 1], env=env)


def test_classes_are_not_in_the_module_and_cannot_be_made(sol):
    view = sol[0]
    objects = [view, view.sample, iter(view.sample), sol.samples, sol.results, iter(sol)]
    names = ["PyResultView", "PySampleView", "PySampleIterator", "PySamplesIterator",
             "PyResultIterator", "PyResultIterator"]
    for o, name in zip(objects, names):
        cls = type(o)
        assert (cls.__name__, cls.__module__) == (name, "builtins")
        assert not hasattr(zm, name)
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert type(view.sample).to_dict.__text_signature__ == "($self)"
    assert type(sol.samples).tolist.__text_signature__ == "($self)"


# ---- result views --------------------------------------------------------------------------

def test_result_iterator_stops_and_stays_stopped(env):
    sol = make([{"x": 1, "s": 1, "r": 1}, {"x": 0, "s": 1, "r": 1}, {"x": 1, "s": -1, "r": 1}],
               env=env)
    it = iter(sol)
    assert iter(it) is it
    assert [v.sample.to_dict()["x"] for v in it] == [1, 0, 1]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert list(make([{"v": 1}], vtypes=[V.InvertedBinary])) == []


def test_result_view_reads_the_row(env):
    sol = make([{"x": 1, "s": -1, "r": 2.0}], env=env, feasible=[True],
               constraints=[{"c1": True, "c2": False}], variables_bounds={"r": [False]})
    view = sol[0]
    assert str(view) == "[1, -1, 2.0]" == str(view.sample)
    assert view.sample.to_dict() == {"x": 1, "s": -1, "r": 2.0}
    assert type(view.counts) is int and view.counts == 1
    assert (view.obj_value, view.raw_energy, view.feasible) == (None, None, True)
    assert view.constraints == {"c1": True, "c2": False}
    assert view.variable_bounds == {"r": False}
    d = view.constraints
    d["c1"] = False
    assert view.constraints["c1"] is True
    for name in ["sample", "counts", "obj_value", "constraints"]:
        with pytest.raises(AttributeError):
            setattr(view, name, 1)


def test_results_absent_are_none(sol):
    view = sol[1]
    assert view.constraints is None and view.variable_bounds is None and view.feasible is None
    sol.raw_energies = np.array([0.5, 1.5])
    assert view.raw_energy == 1.5


def test_a_view_keeps_the_solution_alive(env):
    view = make([{"x": 1, "s": 1, "r": 3.0}], env=env)[0]
    assert str(view.sample) == "[1, 1, 3.0]"


def test_a_short_list_is_an_internal_panic_not_a_crash(sol):
    sol.obj_values = np.array([1.0])
    assert sol[0].obj_value == 1.0
    with pytest.raises(zm.PyInternalPanicError):
        sol[1].obj_value


# ---- sample views --------------------------------------------------------------------------

def test_sample_view_lookups(env, sol):
    view = sol[0].sample
    assert len(view) == 3
    assert view[0] == 1 and type(view[0]) is int
    assert view["s"] == -1 and type(view["s"]) is int
    assert view[env.get_variable("r")] == 2.5
    other = zm.PyEnvironment()
    assert view[zm.PyVariable("s", V.Spin, None, other)] == -1

    class Wrapped:
        _v = env.get_variable("x")

    assert view[Wrapped()] == 1
    assert view.to_dict() == {"x": 1, "s": -1, "r": 2.5}
    assert list(view.to_dict()) == ["x", "s", "r"]
    assert str(view) == "[1, -1, 2.5]"
    assert list(view) == [1, -1, 2.5]


def test_sample_view_lookup_errors(sol):
    view = sol[0].sample
    with pytest.raises(IndexError, match=r"index out of bounds: 3, sample length is 3"):
        view[3]
    with pytest.raises(zm.PyVariableNotExistingError, match="variable does not exist: y"):
        view["y"]
    for key in [-1, 1.5, 2**64]:
        with pytest.raises(AttributeError, match="_v"):
            view[key]

    class Wrong:
        _v = "x"

    with pytest.raises(TypeError):
        view[Wrong()]


def test_sample_iterator_length_stays(sol):
    it = iter(sol[0].sample)
    assert iter(it) is it and len(it) == 3
    assert next(it) == 1
    assert len(it) == 3
    assert list(it) == [-1, 2.5]
    with pytest.raises(StopIteration):
        next(it)


def test_real_values_are_written_plainly():
    sol = make([{"a": 2.0, "b": 0.25, "c": 1e20, "d": -3}], vtypes=[V.Real] * 3 + [V.Integer])
    assert str(sol[0]) == "[2.0, 0.25, 100000000000000000000.0, -3]"


# ---- the samples iterator ------------------------------------------------------------------

def test_samples_iterator(sol):
    samples = sol.samples
    assert samples is not sol.samples and len(samples) == 2
    assert [v.to_dict()["r"] for v in samples] == [2.5, 2.0]
    assert len(samples) == 2  # exhausted, still measured by rows
    assert samples[1].to_dict() == {"x": 0, "s": 1, "r": 2.0}
    assert samples[(0, 0)] == 1.0 and type(samples[(0, 0)]) is float
    assert samples[(0, 1)] == -1.0
    assert samples.tolist() == [[1, -1, 2.5], [0, 1, 2.0]]
    assert [type(v) for v in samples.tolist()[0]] == [int, int, float]
    assert str(samples) == "{\n  [1, -1, 2.5]: 3,\n  [0, 1, 2.0]: 1\n}"


@pytest.mark.parametrize("index, error, text", [
    (2, IndexError, "index '2' out of bounds for '2' num samples"),
    (2**64 + 1, IndexError, "index '18446744073709551617' out of bounds for '2' num samples"),
    ((0, 3), IndexError,
     r"index '\(0, 3\)' out of bounds for '\(2, 3\)' \(num samples, sample len\)"),
    ((2**70, 0), IndexError, r"index '\(1180591620717411303424, 0\)'"),
    (-1, ValueError, "Expected a non-negative number, received: -1"),
    ((0, -2), ValueError, "Expected a non-negative number, received: -2"),
    ((-1, -2), ValueError, "received: -1"),
    ("0", TypeError, "argument 'index'"),
    (1.0, TypeError, "argument 'index'"),
    ((0, 1, 2), TypeError, "argument 'index'"),
    (2**127, TypeError, "argument 'index'"),
])
def test_samples_iterator_index_errors(sol, index, error, text):
    with pytest.raises(error, match=text):
        sol.samples[index]


def test_samples_iterator_edge_of_the_128_bit_range(sol):
    with pytest.raises(IndexError):
        sol.samples[2**127 - 1]
    with pytest.raises(ValueError):
        sol.samples[-(2**127)]


def test_solution_without_columns():
    sol = make([], counts=[1])
    assert len(sol.samples) == 0 and sol.samples.tolist() == []
    assert str(sol.samples) == "{\n\n}"
    assert list(sol) == [] and list(sol.samples) == []
