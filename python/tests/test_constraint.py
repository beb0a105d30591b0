import pytest

import zelk_model._zm as zm

V = zm.PyVtype
C = zm.PyComparator


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def xy(env):
    return zm.PyVariable("x", V.Integer, env=env), zm.PyVariable("y", V.Integer, env=env)


def test_construction_moves_the_offset_to_the_right(env, xy):
    x, y = xy
    cases = [
        (x + 1, 3, C.Le, "x <= 2", 2.0),
        (3, x + 1, C.Le, "-x <= -2", -2.0),
        (x + 1, y + 2, C.Eq, "x - y == 1", 1.0),
        (x, 3, C.Ge, "x >= 3", 3.0),
        (3, x, C.Ge, "-x >= -3", -3.0),
        (True, x, C.Le, "-x <= -1", -1.0),
        (x, y, C.Le, "x - y <= 0", 0.0),
        (x + 1, y, C.Ge, "x - y >= -1", -1.0),
        (x, y + 1, C.Ge, "x - y >= 1", 1.0),
    ]
    for lhs, rhs, cmp, text, right in cases:
        c = zm.PyConstraint(lhs, rhs, cmp)
        assert (str(c), repr(c), c.rhs, c.comparator) == (text, text, right, cmp)
        assert c.lhs.get_offset() == 0.0
    same = zm.PyConstraint(x, x, C.Eq)
    assert same.lhs.degree() == 1 and same.rhs == 0.0  # x stays with 0.0


def test_names(env, xy):
    x, _ = xy
    a = zm.PyConstraint(x, 1, C.Le)
    zm.PyConstraint(x, 1, C.Le, name="named")
    b = zm.PyConstraint(x, 1, C.Le)
    k = int(a.name[1:])
    assert a.name == f"c{k}" and b.name == f"c{k + 1}"
    with pytest.raises(zm.PyZelkModelError,
                       match="^cannot create a constraint from two numerical values.$"):
        zm.PyConstraint(2, 3, C.Le, "")
    assert zm.PyConstraint(x, 1, C.Le).name == f"c{k + 2}"  # the failure took no number
    for bad, reason in [
        ("", "constraint names cannot be empty strings"),
        ("1x", "constraint names must start with an alphabetical character, is 1"),
        ("Infeasible", "constraint names cannot start with one of 'inf, nan', is Infeasible"),
        ("NaN_rows", "constraint names cannot start with one of 'inf, nan', is NaN_rows"),
    ]:
        with pytest.raises(zm.PyIllegalConstraintNameError) as info:
            zm.PyConstraint(x, 1, C.Le, bad)
        assert str(info.value) == f"constraint name invalid: {reason}"
        with pytest.raises(zm.PyIllegalConstraintNameError):
            a.name = bad
    assert zm.PyConstraint(x, 1, C.Le, "x1 with blanks!").name == "x1 with blanks!"
    a.name = "renamed"
    assert a.name == "renamed"
    with pytest.raises(TypeError, match="argument 'name'"):
        a.name = 3
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del a.name


@pytest.mark.parametrize(
    "args,param",
    [(("a", 1, C.Le), "lhs"), ((1, None, C.Le), "rhs"), ((1, 2, 0), "cmp"),
     ((1, 2, C.Le, 3), "name")],
)
def test_argument_errors_name_the_argument(args, param):
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        zm.PyConstraint(*args)


def test_operand_failures(env, xy):
    x, _ = xy
    w = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.PyConstraint(x, w, C.Le)
    with pytest.raises(zm.PyDifferentEnvsError):
        x + 1 <= w


def test_lhs_is_a_copy_and_equality(env, xy):
    x, y = xy
    c = zm.PyConstraint(x + y, 1, C.Le, "c")
    lhs = c.lhs
    lhs += 5
    assert c.lhs.get_offset() == 0.0 and c.lhs is not c.lhs
    twin = zm.PyConstraint(x + y, 1, C.Le, "c")
    other_name = zm.PyConstraint(x + y, 1, C.Le, "d")
    assert c == twin and not (c != twin) and c == c
    assert c != other_name and c.equal_contents(other_name)
    assert (c == 1) is False and (c != 1) is True
    with pytest.raises(TypeError):
        c < twin
    with pytest.raises(TypeError):
        hash(c)
    with pytest.raises(TypeError, match="argument 'other'"):
        c.equal_contents(1)
    # The same constraint over an equal environment: equal by content only.
    env2 = zm.PyEnvironment()
    x2, y2 = zm.PyVariable("x", V.Integer, env=env2), zm.PyVariable("y", V.Integer, env=env2)
    moved = zm.PyConstraint(x2 + y2, 1, C.Le, "c")
    assert c != moved and c.equal_contents(moved)
    nan = zm.PyConstraint(x, float("nan"), C.Le)
    assert nan != nan


def test_comparison_operators(env, xy):
    x, y = xy
    e = x + 2
    assert str(e <= 5) == "x <= 3" and str(x <= 5) == "x <= 5"
    assert str(3 <= x) == str(x >= 3) == "x >= 3"
    assert str(x == 3) == str(3 == x) == str(x == 3.0) == "x == 3"
    assert ((e >= x).rhs, (e >= x).comparator) == (-2.0, C.Ge)
    named = e == (3, "c1")
    assert named.name == "c1" and str(named) == "x == 1"
    assert (x <= (y, "cap")).name == "cap"
    assert (e == (y, 5)) is False  # no str name: not an operand
    assert (e == "a") is False and (e != "a") is True
    assert (x != 1) is False and (e != 3) is False
    with pytest.raises(zm.PyZelkModelError, match=r"^cannot use '__eq__' on two PyVariables"):
        x == y
    with pytest.raises(zm.PyZelkModelError, match="Use '.is_equal'"):
        x == (x, "c")
    with pytest.raises(zm.PyZelkModelError):
        x != y
    for expr in ("x < 1", "x > 1", "e < 1", "e > y"):
        with pytest.raises(TypeError):
            eval(expr, {}, {"x": x, "y": y, "e": e})
    assert ((e == x).rhs, (e == x).comparator) == (-2.0, C.Eq)
    with pytest.raises(zm.PyIllegalConstraintNameError):
        e <= (1, "")


def test_capsule_twin_shares_the_constraint(env, xy):
    x, _ = xy
    c = zm.PyConstraint(x, 1, C.Le, "c")
    twin = zm.PyConstraint._from_capsule(c._to_capsule())
    twin.name = "renamed"
    assert c.name == "renamed" and c == twin
    assert zm.PyConstraint._to_capsule.__text_signature__ == "($self)"
    assert zm.PyConstraint._from_capsule.__text_signature__ == "(capsule)"
    with pytest.raises(ValueError):
        zm.PyConstraint._from_capsule(env._to_capsule())
    with pytest.raises(TypeError, match="argument 'capsule'"):
        zm.PyConstraint._from_capsule(5)
