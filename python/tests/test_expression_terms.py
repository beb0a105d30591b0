import gc
import math
import sys

import pytest

import zelk_model._zm as zm

V = zm.PyVtype
VIEWS = [zm.PyConstant, zm.PyLinear, zm.PyQuadratic, zm.PyHigherOrder]


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def xyz(env):
    """Binary x (id 0), binary y (id 1), integer z (id 2)."""
    x = zm.PyVariable("x", V.Binary, env=env)
    y = zm.PyVariable("y", V.Binary, env=env)
    z = zm.PyVariable("z", V.Integer, env=env)
    return x, y, z


def shape(view):
    """A view as (class, variable names), read through its getters."""
    if isinstance(view, zm.PyLinear):
        return zm.PyLinear, [view.var.name]
    if isinstance(view, zm.PyQuadratic):
        return zm.PyQuadratic, [view.var_a.name, view.var_b.name]
    if isinstance(view, zm.PyHigherOrder):
        return zm.PyHigherOrder, [v.name for v in view.vars]
    assert type(view) is zm.PyConstant
    return zm.PyConstant, []


def terms_of(it):
    out = []
    for pair in it:
        assert type(pair) is tuple and len(pair) == 2 and type(pair[1]) is float
        out.append((*shape(pair[0]), pair[1]))
    return out


def terms(expr):
    return terms_of(expr.items())


def test_terms_come_in_walk_order_with_the_view_of_their_degree(env, xyz):
    x, y, z = xyz
    L, Q, H, C = zm.PyLinear, zm.PyQuadratic, zm.PyHigherOrder, zm.PyConstant
    cases = [
        (2 * x + 3 * x * y + 5, [(L, ["x"], 2.0), (Q, ["x", "y"], 3.0), (C, [], 5.0)]),
        (x + 2 * x * y - 4, [(L, ["x"], 1.0), (Q, ["x", "y"], 2.0), (C, [], -4.0)]),
        # Linear terms by ascending id whatever the order of writing; constant last.
        (1.5 + z + y, [(L, ["y"], 1.0), (L, ["z"], 1.0), (C, [], 1.5)]),
        # A square keeps both factors; a repeated factor stays repeated; ids ascending.
        (z * z, [(Q, ["z", "z"], 1.0)]),
        (z * y * x, [(H, ["x", "y", "z"], 1.0)]),
        (7 * z * z * x, [(H, ["x", "z", "z"], 7.0)]),
        (~x + 0.5, [(L, ["~x"], 1.0), (C, [], 0.5)]),
    ]
    for expr, expected in cases:
        assert terms(expr) == expected, str(expr)


def test_zero_coefficients_are_left_out_nan_is_not(env, xyz):
    x, y, _ = xyz
    assert terms(zm.PyExpression(env)) == []
    assert terms(zm.PyExpression.const(0.0, env)) == []
    assert terms(zm.PyExpression.const(3.5, env)) == [(zm.PyConstant, [], 3.5)]
    kept_zero = x - x + x * y - x * y  # both entries stay stored with 0.0
    assert kept_zero.degree() == 2 and kept_zero.has_quadratic()
    assert terms(kept_zero) == []
    # NaN is no zero: both the linear term and the offset (0.0 * NaN) are yielded.
    got = terms(x * math.nan)
    assert [t[:2] for t in got] == [(zm.PyLinear, ["x"]), (zm.PyConstant, [])]
    assert all(math.isnan(t[2]) for t in got)


def test_iterator_works_on_a_snapshot_and_stays_exhausted(env, xyz):
    x, y, z = xyz
    e = x + 1
    it = e.items()
    assert iter(it) is it
    e += 5 * y  # in place, after the snapshot
    e *= 2
    assert terms_of(it) == [(zm.PyLinear, ["x"], 1.0), (zm.PyConstant, [], 1.0)]
    assert list(it) == [] and next(it, "end") == "end"
    assert terms(e) == [(zm.PyLinear, ["x"], 2.0), (zm.PyLinear, ["y"], 10.0),
                        (zm.PyConstant, [], 2.0)]


def test_views_outlive_the_expression_and_its_python_handles():
    env = zm.PyEnvironment()
    a = zm.PyVariable("a", V.Real, env=env)
    b = zm.PyVariable("b", V.Real, env=env)
    c = zm.PyVariable("c", V.Real, env=env)
    e = a * b * c + a * b
    it = e.items()
    del e, a, b, c, env
    gc.collect()
    views = [view for view, _ in it]
    assert [str(v) for v in views] == ["Quadratic(a, b)", "HigherOrder(a, b, c)"]
    assert [v.name for v in views[1].vars] == ["a", "b", "c"]


def test_view_texts(env, xyz):
    x, y, z = xyz
    views = [view for view, _ in (3 * x + x * y + 2 * x * y * z + z * z * x - 1).items()]
    assert [str(v) for v in views] == [
        "Linear(x)", "Quadratic(x, y)", "HigherOrder(x, y, z)", "HigherOrder(x, z, z)",
        "Constant()",
    ]
    [(twin, _)] = list((~y + 0).items())
    assert str(twin) == "Linear(~y)"


def test_getters_make_new_variables_over_the_same_reference(env, xyz):
    x, y, z = xyz
    lin, quad, high = [view for view, _ in (x + x * y + x * y * z).items()]
    assert lin.var is not lin.var
    assert lin.var.is_equal(x) and lin.var.id == x.id and lin.var.name == "x"
    assert quad.var_a.is_equal(x) and quad.var_b.is_equal(y)
    first, second = high.vars, high.vars
    assert first is not second and first[0] is not second[0]
    assert [v.id for v in first] == [x.id, y.id, z.id]
    assert all(isinstance(v, zm.PyVariable) for v in first)


def test_structural_pattern_matching(env, xyz):
    x, y, z = xyz
    seen = []
    for view, bias in (x + 2 * y * z + 3 * x * y * z + 4).items():
        match view:
            case zm.PyLinear(v):
                seen.append(("linear", v.name, bias))
            case zm.PyQuadratic(a, b):
                seen.append(("quadratic", a.name, b.name, bias))
            case zm.PyHigherOrder(vs):
                seen.append(("higher", [v.name for v in vs], bias))
            case zm.PyConstant():
                seen.append(("constant", bias))
    assert seen == [("linear", "x", 1.0), ("quadratic", "y", "z", 2.0),
                    ("higher", ["x", "y", "z"], 3.0), ("constant", 4.0)]
    assert zm.PyLinear.__match_args__ == ("var",)
    assert zm.PyQuadratic.__match_args__ == ("var_a", "var_b")
    assert zm.PyHigherOrder.__match_args__ == ("vars",)
    assert not hasattr(zm.PyConstant, "__match_args__")


def test_classes_have_no_constructor_and_only_the_views_can_be_subclassed():
    for cls in VIEWS + [zm.PyExpressionIterator]:
        assert cls.__module__ == "builtins" and cls.__doc__ is None
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            object.__new__(cls)
    with pytest.raises(TypeError):
        type("Sub", (zm.PyExpressionIterator,), {})
    for cls in VIEWS:
        sub = type("Sub", (cls,), {})
        # A subclass cannot make an instance either: none would hold a constructed value.
        with pytest.raises(TypeError):
            sub()
        with pytest.raises(TypeError):
            object.__new__(sub)
        with_new = type("WithNew", (cls,), {"__new__": lambda c: super(with_new, c).__new__(c)})
        with pytest.raises(TypeError):
            with_new()


def test_views_compare_and_hash_by_identity(env, xyz):
    x, _, _ = xyz
    [(a, _)] = list((x + 0).items())
    [(b, _)] = list((x + 0).items())
    assert a == a and a != b and {a: 1}[a] == 1
    assert repr(a).startswith("<builtins.PyLinear object at ")


def test_items_signature_and_module_order():
    assert zm.PyExpression.items.__text_signature__ == "($self)"
    names = ["PyExpressionIterator", "PyConstant", "PyLinear", "PyQuadratic", "PyHigherOrder"]
    start = zm.__all__.index(names[0])
    assert zm.__all__[start:start + 5] == names
    assert start > zm.__all__.index("PyBounds")
    assert all(getattr(zm, n).__name__ == n for n in names)


def test_iteration_leaks_no_references(env, xyz):
    x, y, z = xyz
    e = x + x * y + x * y * z + 1
    classes = VIEWS + [zm.PyExpressionIterator, zm.PyVariable]

    def run():
        for view, _ in e.items():
            str(view)
            for getter in ("var", "var_a", "var_b", "vars"):
                getattr(view, getter, None)

    run()
    gc.collect()
    before = [sys.getrefcount(c) for c in classes]
    for _ in range(200):
        run()
    gc.collect()
    assert [sys.getrefcount(c) for c in classes] == before
