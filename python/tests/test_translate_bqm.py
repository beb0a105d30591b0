import sys

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense
B = zm.PyBqmTranslator


def f64(*values):
    return np.array(values, dtype=np.float64)


def u64(*values):
    return np.array(values, dtype=np.uint64)


def to_zm(names, vtype=V.Binary, offset=0.0, linears=(), linear_indices=(), quads=(), rows=(),
          cols=(), name=None):
    return B.to_zm(names, vtype, offset, f64(*linears), u64(*linear_indices), f64(*quads),
                   u64(*rows), u64(*cols), name)


def model(*vtypes, sense=S.Min):
    m = zm.PyModel("m", sense, None)
    return m, [m.add_variable(f"v{i}", t) for i, t in enumerate(vtypes)]


def test_from_zm_form():
    m = zm.PyModel("m", S.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    m.objective = x + 2 * x * y + 3
    m._metadata["k"] = 1
    assert B.from_zm(m) == (3.0, [1.0, 0.0], [2.0], [0], [1], V.Binary, ["x", "y"])
    assert m._metadata["k"] == 1 and str(m.objective) == "2 x y + x + 3"
    # positions follow the variables the objective uses, linear ones first; zero terms are
    # left out; a term's row is its variable of lower id
    m, (a, b, c) = model(V.Spin, V.Spin, V.Spin)
    m.objective = 0 * a * b + 5 * b * c - c
    assert B.from_zm(m) == (0.0, [-1.0, 0.0], [5.0], [1], [0], V.Spin, ["v2", "v1"])


@pytest.mark.parametrize("build, error, text", [
    (lambda m, v: 4.0, zm.PyModelVtypeError, "variables have different vtypes"),
    (lambda m, v: v[0] + v[2], zm.PyModelVtypeError, "variables have different vtypes"),
    (lambda m, v: v[3] * 1, zm.PyModelVtypeError, "vtype is not Vtype.BINARY or Vtype.SPIN"),
    (lambda m, v: v[0] * v[1] * v[2], zm.PyModelNotQuadraticError,
     "the model is not linear or quadratic"),
    # the higher-order terms cancel in the sum but not in the walk
    (lambda m, v: v[0] * v[1] * v[4] - v[0] * v[1] * v[5], zm.PyModelNotQuadraticError,
     "the model is not linear or quadratic"),
])
def test_from_zm_refusals(build, error, text):
    m, v = model(V.Binary, V.Binary, V.Spin, V.Integer, V.Binary, V.Binary)
    objective = build(m, v)
    m.objective = objective if isinstance(objective, zm.PyExpression) else zm.PyExpression(
        m.environment) + objective
    with pytest.raises(error, match=f"{text}$"):
        B.from_zm(m)


def test_from_zm_check_order():
    m, (x, y, z) = model(V.Binary, V.Binary, V.Binary, sense=S.Max)
    m.add_constraint(x <= 1)
    m.objective = x * y * z
    with pytest.raises(zm.PyModelNotQuadraticError):
        B.from_zm(m)
    m.objective = x + y
    with pytest.raises(zm.PyModelNotUnconstrainedError, match="^the model is not unconstrained$"):
        B.from_zm(m)
    m.constraints = zm.PyConstraintCollection()
    with pytest.raises(zm.PyModelSenseNotMinimizeError,
                       match="^the model's sense is not Minimize$"):
        B.from_zm(m)


def test_inverted_twins_have_no_position():
    m, (x, y) = model(V.Binary, V.Binary)
    m.objective = y + ~x
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: "):
        B.from_zm(m)
    m.objective = ~x + 0
    with pytest.raises(zm.PyModelVtypeError, match="different vtypes"):
        B.from_zm(m)


def test_to_zm_builds_a_minimisation_model():
    m = to_zm(["a", "b", "c"], V.Binary, 1.5, [1.0, 2.0], [0, 1, 2], [3.0], [0], [2])
    assert (m.name, m.sense, len(m._metadata)) == ("unnamed", S.Min, 0)
    assert [v.name for v in m.environment.variables()] == ["a", "b", "c"]
    assert str(m.objective) == "3 a c + a + 2 b + 1.5"  # the third index has no value
    assert to_zm([], name="named").name == "named"


def test_to_zm_accumulates_and_applies_the_product_rule():
    names = ["a", "b"]
    m = to_zm(names, V.Binary, 0.0, [1, 2, 3], [0, 0, 1], [4, 5, 7], [0, 1, 0], [1, 0, 0])
    assert str(m.objective) == "9 a b + 10 a + 3 b"  # (0, 0) of a binary adds to its linear
    m = to_zm(names, V.Spin, 1.0, [], [], [4, 7], [0, 1], [1, 1])
    assert str(m.objective) == "4 a b + 8"  # a spin squared is 1
    m = to_zm(names, V.Integer, 0.0, [], [], [2], [1], [1])
    assert m.objective.get_quadratic(m.get_variable("b"), m.get_variable("b")) == 2.0


def test_round_trip():
    rng = np.random.default_rng(7)
    n, k = 30, 200
    rows, cols = rng.integers(0, n, k).astype(np.uint64), rng.integers(0, n, k).astype(np.uint64)
    keep = rows != cols
    quads = rng.normal(size=k)[keep]
    names = [f"q{i}" for i in range(n)]
    linear = rng.normal(size=n)
    m = B.to_zm(names, V.Spin, 2.0, linear, np.arange(n, dtype=np.uint64), quads, rows[keep],
                cols[keep], "r")
    offset, lin, qb, qr, qc, vtype, vnames = B.from_zm(m)
    assert (offset, vtype, vnames) == (2.0, V.Spin, names)
    assert np.array_equal(lin, linear)
    dense = np.zeros((n, n))
    np.add.at(dense, (np.minimum(rows[keep], cols[keep]).astype(int),
                      np.maximum(rows[keep], cols[keep]).astype(int)), quads)
    got = np.zeros((n, n))
    got[qr, qc] = qb
    assert np.allclose(got, dense) and all(r < c for r, c in zip(qr, qc))
    again = B.to_zm(vnames, vtype, offset, f64(*lin), np.arange(n, dtype=np.uint64), f64(*qb),
                    u64(*qr), u64(*qc), "r")
    assert B.from_zm(again) == (offset, lin, qb, qr, qc, vtype, vnames)


def test_to_zm_sums_like_adding_term_by_term():
    # repeated pairs in both orders and squares, in random order: the floats must be those of
    # adding each product to the objective in turn
    rng = np.random.default_rng(3)
    n, k = 6, 400
    idx = rng.integers(0, n, 50).astype(np.uint64)
    rows, cols = rng.integers(0, n, k).astype(np.uint64), rng.integers(0, n, k).astype(np.uint64)
    lin, quads = rng.normal(size=50) * 1e3, rng.normal(size=k) * 1e-3
    names = [f"s{i}" for i in range(n)]
    m = B.to_zm(names, V.Spin, 0.1, lin, idx, quads, rows, cols, None)
    ref = zm.PyModel("ref", S.Min, None)
    v = [ref.add_variable(name, V.Spin) for name in names]
    obj = zm.PyExpression(ref.environment) + 0.1
    for c, i in zip(lin, idx):
        obj += v[i] * float(c)
    for q, r, c in zip(quads, rows, cols):
        obj += v[r] * v[c] * float(q)
    ref.objective = obj
    assert B.from_zm(m)[:5] == B.from_zm(ref)[:5]


def test_to_zm_faults_and_variable_errors():
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: "):
        to_zm(["a", "b", "c"], linears=[1.0], linear_indices=[3])
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: "):
        to_zm(["a"], quads=[1.0], rows=[0], cols=[1])
    with pytest.raises(zm.PyVariableExistsError, match="^variable exists: a$"):
        to_zm(["a", "b", "a"])
    with pytest.raises(zm.PyVariableNamesError):
        to_zm(["a b"])
    # a twin without its binary variable could never be evaluated
    with pytest.raises(zm.PyModelVtypeError, match="InvertedBinary"):
        to_zm(["a"], V.InvertedBinary)


def test_to_zm_argument_errors():
    good = [["a"], V.Binary, 0.0, f64(1), u64(0), f64(), u64(), u64(), None]
    params = ["vars", "vtype", "offset", "linears", "linear_indices", "quads", "quads_rows",
              "quads_cols", "name"]
    bad_values = {
        "vars": ["ab", ["a", 1]], "vtype": [None, 0], "offset": [None, "1"],
        "linears": [[1.0], f64(1).astype(np.float32), np.ones((1, 1))],
        "linear_indices": [np.array([0], dtype=np.int64), u64(0).reshape(1, 1)],
        "quads": [None], "quads_rows": [np.array([0.0])], "quads_cols": [[0]], "name": [1],
    }
    for i, param in enumerate(params):
        for bad in bad_values[param]:
            args = list(good)
            args[i] = bad
            with pytest.raises(TypeError, match=f"^argument '{param}': "):
                B.to_zm(*args)
    with pytest.raises(TypeError, match="name"):
        B.to_zm(*good[:-1])
    for i, reverse in [(3, "linears"), (4, "linear_indices"), (6, "quads_rows")]:
        args = list(good)
        args[i] = np.array([0, 0], dtype=args[i].dtype)[::-1]
        with pytest.raises(TypeError, match="^The given array is not contiguous$"):
            B.to_zm(*args)
    with pytest.raises(TypeError, match="^argument 'model': "):
        B.from_zm(None)


def test_class_surface_and_references():
    assert B.from_zm.__text_signature__ == "(model)"
    assert B.to_zm.__text_signature__ == (
        "(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, name)")
    with pytest.raises(TypeError):
        B()
    arrays = [f64(1, 2), u64(0, 1), f64(3), u64(0), u64(1)]
    m = B.to_zm(["a", "b"], V.Binary, 0.0, *arrays, None)
    before = [sys.getrefcount(o) for o in (*arrays, m)]
    for _ in range(100):
        B.to_zm(["a", "b"], V.Binary, 0.0, *arrays, None)
        B.from_zm(m)
        with pytest.raises(zm.PyVariableExistsError):
            B.to_zm(["a", "a"], V.Binary, 0.0, *arrays, None)
    assert [sys.getrefcount(o) for o in (*arrays, m)] == before
