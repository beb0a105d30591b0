import sys

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense
Q = zm.PyQuboTranslator


def to_zm(matrix, offset=None, names=None, name=None, vtype=None):
    return Q.to_zm(matrix, offset, names, name, vtype)


def test_defaults_and_coefficients():
    m = to_zm(np.array([[1.0, 4.0], [0.0, 3.0]]))
    assert (m.name, m.sense, len(m._metadata)) == ("unnamed", S.Min, 0)
    assert [v.name for v in m.variables()] == ["x_0", "x_1"]
    assert m.vtypes() == [V.Binary]
    assert str(m.objective) == "4 x_0 x_1 + x_0 + 3 x_1"
    q = Q.from_zm(m)
    assert q.matrix.tolist() == [[1.0, 2.0], [2.0, 3.0]]  # the pair halved into both cells
    assert (q.offset, q.vtype, q.variable_names, q.name) == (0.0, V.Binary, ["x_0", "x_1"],
                                                             "unnamed")


def test_given_names_offset_name_and_vtype():
    m = to_zm(np.array([[0, 1], [1, -2]]), 2, ["a", "b"], "named", V.Spin)
    assert (m.name, m.vtypes(), m.objective.get_offset()) == ("named", [V.Spin], 2.0)
    assert str(m.objective) == "2 a b - 2 b + 2"
    q = Q.from_zm(m)
    assert (q.vtype, q.variable_names, q.offset) == (V.Spin, ["a", "b"], 2.0)
    # the vtype is applied unchanged; integer QUBOs cannot be translated back
    assert to_zm(np.eye(1), vtype=V.Integer).vtypes() == [V.Integer]


def test_accepted_array_forms_give_the_same_model():
    f = np.array([[1.0, 2.0, 0.0], [5.0, -1.0, 7.0], [0.0, 3.0, 2.0]])
    expected = str(to_zm(f).objective)
    for same in (f.astype(np.int64), f.astype(np.longlong), np.asfortranarray(f), f.T,
                 f.T.astype(np.int64)):
        assert str(to_zm(same).objective) == expected
    empty = to_zm(np.zeros((0, 0)), 1.5)
    assert empty.environment.num_variables == 0 and str(empty.objective) == "1.5"


@pytest.mark.parametrize("bad", [
    np.eye(2, dtype=np.float32), np.eye(2, dtype=np.int32), np.eye(2).astype(">f8"),
    [[1.0]], np.ones(3), np.ones((1, 1, 1)), None,
])
def test_refused_matrices(bad):
    with pytest.raises(TypeError, match=r"(?s)^argument 'qubo': failed to extract enum QuboType "
                                        r"\('F64 \| I64'\)\n- variant F64 .*\n- variant I64 "):
        to_zm(bad)


def test_matrix_layout_and_shape_faults():
    with pytest.raises(zm.PyInternalPanicError,
                       match="^internal panic: failed to convert to slice$"):
        to_zm(np.eye(4)[:, ::2][:2])
    # read as a flat buffer, a wide matrix would give a wrong model: refused
    for shape in [(2, 3), (3, 2), (0, 2)]:
        with pytest.raises(zm.PyTranslationError, match="^translation error: QUBO matrix must be "
                                                         "square"):
            to_zm(np.zeros(shape))


def test_argument_errors():
    m = np.eye(3)
    with pytest.raises(zm.PyVariableNamesError, match="^number of variable names does not match "
                                                       "number of variables: is 2, expected 3$"):
        to_zm(m, names=["a", "b"])
    with pytest.raises(zm.PyVariableExistsError):
        to_zm(m, names=["a", "b", "a"])
    with pytest.raises(TypeError, match="^argument 'variable_names': "):
        to_zm(m, names="abc")
    with pytest.raises(TypeError, match="^argument 'variable_names': "):
        to_zm(m, names=["a", 1, "c"])
    for kwargs, param in [({"offset": "1"}, "offset"), ({"name": 1}, "name"),
                          ({"vtype": 0}, "vtype")]:
        with pytest.raises(TypeError, match=f"^argument '{param}': "):
            to_zm(m, **kwargs)
    with pytest.raises(TypeError, match="vtype"):
        Q.to_zm(m, None, None, None)  # every parameter must be passed
    assert Q.to_zm(qubo=m, offset=1, variable_names=("a", "b", "c"), name="k",
                   vtype=None).name == "k"
    with pytest.raises(TypeError, match="^argument 'model': "):
        Q.from_zm(None)


def binary_model(sense=S.Min):
    m = zm.PyModel("b", sense, None)
    return m, m.add_variable("x"), m.add_variable("y"), m.add_variable("z")


def test_from_zm_checks_in_order():
    m, x, y, z = binary_model(S.Max)
    m.add_constraint(x + y <= 1)
    m.objective = x * y * z
    with pytest.raises(zm.PyModelNotQuadraticError, match="^the model is not linear or quadratic$"):
        Q.from_zm(m)
    m.objective = x + 0
    with pytest.raises(zm.PyModelNotUnconstrainedError, match="^the model is not unconstrained$"):
        Q.from_zm(m)
    m.constraints = zm.PyConstraintCollection()
    with pytest.raises(zm.PyModelSenseNotMinimizeError,
                       match="^the model's sense is not Minimize$"):
        Q.from_zm(m)
    m.sense = S.Min
    m.objective = x + m.add_variable("s", V.Spin)
    with pytest.raises(zm.PyModelVtypeError, match="^unexpected Vtype: model's variables must be "
                                                   "a single vtype$"):
        Q.from_zm(m)
    m.objective = m.add_variable("i", V.Integer) + 0
    with pytest.raises(zm.PyModelVtypeError, match="model's vtype must be binary or spin$"):
        Q.from_zm(m)


def test_from_zm_covers_the_environment():
    m, x, y, z = binary_model()
    m.objective = y + 0
    q = Q.from_zm(m)
    assert q.variable_names == ["x", "y", "z"]
    assert q.matrix.tolist() == [[0, 0, 0], [0, 1, 0], [0, 0, 0]]
    m.objective = x * 0 + 4
    assert (Q.from_zm(m).vtype, Q.from_zm(m).offset) == (V.Binary, 4.0)
    s = zm.PyModel("s", S.Min, None)
    s.objective = s.add_variable("a", V.Spin) + 0
    assert Q.from_zm(s).vtype == V.Spin


def test_qubo_record_is_read_only():
    q = Q.from_zm(to_zm(np.array([[1.0, 2.0], [0.0, 3.0]]), 0.5, ["a", "b"], "r"))
    first, second = q.matrix, q.matrix
    assert first is not second and first.dtype == np.float64 and first.flags.c_contiguous
    first[0, 0] = 99
    assert second[0, 0] == 1.0 and q.matrix[0, 0] == 1.0
    q.variable_names.append("c")
    assert q.variable_names == ["a", "b"]
    with pytest.raises(AttributeError):
        q.offset = 1.0
    with pytest.raises(TypeError):
        zm.PyQubo()
    with pytest.raises(TypeError):
        Q()
    assert {n for n in vars(zm.PyQubo) if not n.startswith("__")} == {
        "matrix", "offset", "vtype", "variable_names", "name"}
    assert Q.to_zm.__text_signature__ == "(qubo, offset, variable_names, name, vtype)"
    assert Q.from_zm.__text_signature__ == "(model)"
    assert zm.PyQubo.__doc__ is None and Q.__doc__ is None


def test_no_references_leak():
    a = np.eye(3)
    names = ["a", "b", "c"]
    m = to_zm(a)
    before = [sys.getrefcount(o) for o in (a, names, m)]
    for _ in range(100):
        to_zm(a, 1.0, names, "n", V.Binary)
        Q.from_zm(m).matrix
        with pytest.raises(zm.PyVariableNamesError):
            to_zm(a, None, names[:2])
    assert [sys.getrefcount(o) for o in (a, names, m)] == before


@pytest.mark.parametrize("n", [0, 1, 2, 17, 40])
def test_random_matrices_come_back_symmetric(n):
    # The model keeps the diagonal and the sums of mirrored elements; back, each pair's half
    # stands in both of its cells. Zeros and cancelling pairs included.
    rng = np.random.default_rng(n)
    for _ in range(5):
        a = rng.choice([0.0, -0.0, 1.0, -1.0, 0.25, 3.5], size=(n, n))
        q = Q.from_zm(to_zm(a))
        expected = (a + a.T) / 2
        np.fill_diagonal(expected, np.diagonal(a))
        assert q.matrix.shape == (n, n)
        assert np.array_equal(q.matrix, expected)
