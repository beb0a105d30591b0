import sys

import pytest

import zelk_model._zm as zm

S = zm.PyModelSpecs
V = zm.PyVtype
C = zm.PyCtype
Min, Max = zm.PySense.Min, zm.PySense.Max

NONE6 = (None,) * 6
FIELDS = ["sense", "vtypes", "constraints", "max_degree", "max_constraint_degree",
          "max_num_variables"]


def specs(**given):
    return S(**{f: given.get(f) for f in FIELDS})


def test_signatures():
    assert S.__text_signature__ == (
        "(sense, vtypes, constraints, max_degree, max_constraint_degree, max_num_variables)"
    )
    assert S.satisfies.__text_signature__ == "($self, other)"
    assert S.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (S,), {})


def test_all_absent():
    s = S(*NONE6)
    assert [getattr(s, f) for f in FIELDS] == [None] * 6
    text = ("ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
            "max_constraint_degree=None, max_num_variables=None)")
    assert str(s) == repr(s) == text
    assert s.satisfies(s) and specs(max_degree=1).satisfies(s)
    for f, v in [("sense", Min), ("vtypes", []), ("constraints", []), ("max_degree", 0),
                 ("max_constraint_degree", 9), ("max_num_variables", 9)]:
        assert not s.satisfies(specs(**{f: v})), f


def test_getters_and_text():
    s = S(Max, (V.Spin, V.Binary, V.Binary), [C.Inequality], 2, 0, 2**64 - 1)
    assert s.sense == Max and type(s.sense) is zm.PySense
    assert s.vtypes == [V.Binary, V.Spin]
    assert s.constraints == [C.Inequality, C.LessEqual, C.GreaterEqual]
    assert (s.max_degree, s.max_constraint_degree, s.max_num_variables) == (2, 0, 2**64 - 1)
    assert s.vtypes is not s.vtypes  # a new list per read
    assert str(s) == repr(s) == (
        "ModelSpecs(sense=Maximize, vtype=Binary | Spin, "
        "constraints=Inequality | LessEqual | GreaterEqual, max_degree=2, "
        f"max_constraint_degree=0, max_num_variables={2**64 - 1})"
    )
    empty = specs(sense=Min, vtypes=[], constraints=())
    assert (empty.vtypes, empty.constraints) == ([], [])
    assert "sense=Minimize, vtype=, constraints=, max_degree=None" in str(empty)
    every = specs(vtypes=[getattr(V, n) for n in
                              ["Real", "Integer", "Spin", "InvertedBinary", "Binary"]])
    assert every.vtypes == [V.Binary, V.InvertedBinary, V.Spin, V.Integer, V.Real]


@pytest.mark.parametrize(
    "own,required,met",
    [
        (dict(constraints=[C.Inequality]), dict(constraints=[C.Equality, C.Inequality]), True),
        (dict(constraints=[C.Inequality]), dict(constraints=[C.LessEqual]), False),
        (dict(vtypes=[]), dict(vtypes=[]), True),
        (dict(vtypes=[]), dict(vtypes=[V.Real]), True),
        (dict(vtypes=[V.Binary]), dict(vtypes=[]), False),
        (dict(vtypes=[V.Binary, V.Spin]), dict(vtypes=[V.Spin, V.Binary]), True),
        (dict(max_degree=2), dict(max_degree=2), True),
        (dict(max_degree=2), dict(max_degree=3), True),
        (dict(max_degree=2), dict(max_degree=1), False),
        (dict(max_degree=1), dict(max_degree=0), False),
        (dict(max_degree=0), dict(max_degree=0), True),
        (dict(max_constraint_degree=5), dict(max_constraint_degree=4), False),
        (dict(max_num_variables=3), dict(max_num_variables=3), True),
        (dict(sense=Min), dict(sense=Min), True),
        (dict(sense=Min), dict(sense=Max), False),
        (dict(sense=Min, max_degree=1), dict(max_degree=1), True),  # unasked parts count not
        (dict(max_degree=1), dict(sense=Min, max_degree=1), False),  # asked but absent
    ],
)
def test_satisfies(own, required, met):
    assert specs(**own).satisfies(specs(**required)) is met
    assert specs(**own).satisfies(other=specs(**required)) is met


@pytest.mark.parametrize(
    "field,value,error",
    [
        ("sense", 0, TypeError),
        ("sense", V.Binary, TypeError),
        ("vtypes", "Binary", TypeError),
        ("vtypes", {1}, TypeError),  # PyVtype members are unhashable: no set of them exists
        ("vtypes", iter([V.Binary]), TypeError),
        ("vtypes", {"Binary": 1}.keys(), TypeError),
        ("vtypes", [V.Binary, 0], TypeError),
        ("vtypes", [C.Equality], TypeError),
        ("constraints", "", TypeError),
        ("constraints", [V.Binary], TypeError),
        ("constraints", 3, TypeError),
        ("max_degree", 2.0, TypeError),
        ("max_degree", "2", TypeError),
        ("max_constraint_degree", -1, OverflowError),
        ("max_num_variables", 2**64, OverflowError),
    ],
)
def test_argument_errors(field, value, error):
    with pytest.raises(error) as info:
        specs(**{field: value})
    if error is TypeError:
        assert str(info.value).startswith(f"argument '{field}': ")


def test_conversion_order_and_arity():
    # The first failing argument in signature order is the one reported.
    with pytest.raises(TypeError, match="^argument 'vtypes': "):
        S(None, "x", 5, -1, None, None)
    with pytest.raises(OverflowError):
        S(None, None, None, -1, 2.0, None)
    with pytest.raises(TypeError):
        S(*NONE6[:5])  # None would be accepted, yet every argument must be passed
    with pytest.raises(TypeError):
        S(*NONE6, None)
    with pytest.raises(TypeError):
        S(None, None, None, None, None, max_num_variable=None)
    s = S(*NONE6)
    with pytest.raises(TypeError, match="^argument 'other': "):
        s.satisfies(None)
    with pytest.raises(TypeError):
        s.satisfies()


def test_index_objects_and_bools_are_integers():
    class Index:
        def __index__(self):
            return 7

    s = specs(max_degree=Index(), max_constraint_degree=True)
    assert (s.max_degree, s.max_constraint_degree) == (7, 1)


def test_no_reference_leaks():
    member = V.Binary
    failing = [member, 1]

    def run():
        s = S(Min, [member], [C.Equality], 1, 2, 3)
        s.vtypes, s.constraints, s.sense, str(s), s.satisfies(s)
        try:
            S(Min, failing, None, None, None, None)
        except TypeError:
            pass

    run()
    before = sys.getrefcount(member), sys.getrefcount(failing)
    for _ in range(100):
        run()
    assert (sys.getrefcount(member), sys.getrefcount(failing)) == before
