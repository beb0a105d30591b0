import math
import random
import struct

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def xyz(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    y = zm.PyVariable("y", V.Binary, env=env)
    z = zm.PyVariable("z", V.Integer, env=env)
    return x, y, z


def test_variable_arithmetic_builds_expressions(env, xyz):
    x, y, z = xyz
    s = zm.PyVariable("s", V.Spin, env=env)
    cases = [
        (x + 1, "x + 1"), (1 + x, "x + 1"), (3 - x, "-x + 3"), (x - 3, "x - 3"),
        (2 * x, "2 x"), (x * 2, "2 x"), (-x, "-x"), (x + x, "2 x"), (x + y, "x + y"),
        (x * y, "x y"), (x * x, "x"), (x ** 3, "x"), (x * ~x, "0"), (s ** 2, "1"),
        (s ** 3, "s"), (z ** 2, "z^2"), (x ** 0, "1"), (x ** True, "x"),
        (x ** np.int64(2), "x"), (x + np.float32(1.5), "x + 1.5"), (True + x, "x + 1"),
    ]
    for expr, text in cases:
        assert isinstance(expr, zm.PyExpression)
        assert str(expr) == text
    assert (x - x).degree() == 1 and not (x - x).is_constant()  # x kept with 0.0
    assert str(x ** 0 + x) == "x + 1"


class PlainFloat(float):
    """A float that the operators convert like any other number, off their exact-float path."""


def entries(e):
    bits = lambda v: struct.pack("<d", v)  # noqa: E731
    return (bits(e.get_offset()), [(v.name, bits(c)) for v, c in e.linear_items()],
            e.quadratic_items(), e.higher_order_items())


@pytest.mark.parametrize("seed", range(3))
def test_float_times_variable_is_the_general_product(env, seed):
    rng = random.Random(seed)
    xs = [zm.PyVariable(f"v{i}", t, env=env)
          for i, t in enumerate([V.Binary, V.Spin, V.Integer, V.Real])]
    special = [0.0, -0.0, math.nan, math.inf, -math.inf, 5e-324, -1e308, 1.0, -1.0]
    for _ in range(300):
        c = rng.choice(special) if rng.random() < 0.5 else rng.uniform(-1e3, 1e3)
        x = rng.choice(xs)
        want = PlainFloat(c) * x
        for got in (c * x, x * c, x * PlainFloat(c)):
            assert entries(got) == entries(want)
            assert str(got) == str(want)
            assert not math.isfinite(c) or got.is_equal(want)  # the parts' presence too
    ghost = zm.PyVariable._from_capsule((99, xs[0]._to_capsule()[1]))
    for product in (lambda: 2.0 * ghost, lambda: ghost * 2.0, lambda: PlainFloat(2.0) * ghost):
        with pytest.raises(zm.PyVariableNotExistingError, match="^variable does not exist: 99$"):
            product()


def test_expression_arithmetic(env, xyz):
    x, y, z = xyz
    e = x + 2 * y
    assert str(e + 1) == str(1 + e) == "x + 2 y + 1"
    assert str(5 - e) == "-x - 2 y + 5"
    assert str(e - x) == "2 y"  # x stays stored with 0.0, the text leaves it out
    assert str(x - e) == "-2 y"
    assert str(2 * e) == str(e * 2) == "2 x + 4 y"
    assert str(e * 0) == "0" and (e * 0).get_offset() == 0.0
    assert str((x + y) ** 2) == "2 x y + x + y"
    assert str(e ** 0) == "1"
    one = e ** 1
    assert one is not e and str(one) == str(e)
    assert str(-e) == "-x - 2 y"
    assert str(e * z) == "x z + 2 y z"
    assert str(z * e) == "x z + 2 y z"


def test_in_place_operators_change_the_shared_object(env, xyz):
    x, y, _ = xyz
    e = x + y
    f = e
    e += 1
    e -= y
    e *= 3
    assert e is f and str(f) == "3 x + 3"
    e **= 2
    assert e is f and str(f) == "27 x + 9"  # binary x: x * x is x


@pytest.mark.parametrize("op", ["+=", "-=", "*="])
def test_in_place_with_itself_falls_back_to_the_plain_operator(env, xyz, op):
    x, y, _ = xyz
    e = x + y
    f = e
    exec(f"e {op} e", {}, scope := {"e": e})
    assert scope["e"] is not f
    assert str(f) == "x + y"


def test_failed_in_place_operation_leaves_the_expression_unchanged(env, xyz):
    x, _, _ = xyz
    other = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())
    e = x + 1
    for operand in (other, other + 1):
        with pytest.raises(zm.PyDifferentEnvsError, match="different environments encountered"):
            e += operand
        with pytest.raises(zm.PyDifferentEnvsError):
            e * operand
    with pytest.raises(zm.PyDifferentEnvsError):
        x + other
    with pytest.raises(zm.PyDifferentEnvsError):
        x - (other + 1)
    assert str(e) == "x + 1"


@pytest.mark.parametrize(
    "expression",
    ["x + 'a'", "x / 2", "+x", "abs(x)", "x + 10**400", "e + 'a'", "e / 2", "+e", "abs(e)",
     "e + 10**400", "2 ** x", "2 ** e", "e ** 2.0", "x ** 2.0", "e + None", "x * [1]"],
)
def test_unsupported_operands_raise_type_error(env, xyz, expression):
    x = xyz[0]
    with pytest.raises(TypeError):
        eval(expression, {}, {"x": x, "e": x + 1})


@pytest.mark.parametrize("subject", ["x", "e"])
def test_power_checks(env, xyz, subject):
    x = xyz[0]
    base = {"x": x, "e": x + 1}[subject]
    with pytest.raises(ValueError, match="^Expected a non-negative number, received: -1$"):
        base ** -1
    with pytest.raises(zm.PyZelkModelError, match="^the 'modulo' parameter is not supported.$"):
        pow(base, 2, 3)
    with pytest.raises(zm.PyZelkModelError, match="modulo"):
        pow(base, -1, 3)  # the modulo is checked first
    with pytest.raises((TypeError, OverflowError)):
        base ** 2**70


def test_variable_power_takes_exponents_up_to_the_unsigned_word(env, xyz):
    x, _, _ = xyz
    s = zm.PyVariable("s", V.Spin, env=env)
    top = 2**64 - 1
    cases = [
        (x, top, "x"), (~x, top, "~x"), (x, 2**63, "x"), (s, top, "s"), (s, top - 1, "1"),
        (s, 2**63, "1"), (s, np.uint64(top), "s"),
    ]
    for base, n, text in cases:
        assert str(base ** n) == text
    for base in (x, s):
        with pytest.raises(OverflowError, match="^int too big to convert$"):
            base ** 2**64
        with pytest.raises(OverflowError, match="^int too big to convert$"):
            base ** -2**64


def test_expressions_are_unhashable(env, xyz):
    with pytest.raises(TypeError):
        hash(xyz[0] + 1)


def test_construction(env):
    assert zm.PyExpression.__text_signature__ == "(env=None)"
    assert zm.PyExpression.const.__text_signature__ == "(val, env=None)"
    assert zm.PyExpression.__module__ == "builtins"
    with pytest.raises(TypeError):
        type("Sub", (zm.PyExpression,), {})
    with pytest.raises(zm.PyNoActiveEnvironmentFoundError, match="^no active environment found.$"):
        zm.PyExpression()
    with pytest.raises(zm.PyNoActiveEnvironmentFoundError):
        zm.PyExpression.const(1.0)
    with env:
        e = zm.PyExpression()
        assert e.environment == env and e.get_offset() == 0.0 and e.is_constant()
        assert zm.PyExpression(None).environment == env
    c = zm.PyExpression.const(2.5, env)
    assert c.get_offset() == 2.5 and c.degree() == 0 and str(c) == "2.5"
    assert zm.PyExpression.const(True, env).get_offset() == 1.0
    assert zm.PyExpression.const(-0.0, env=env).get_offset() == 0.0
    assert repr(c).startswith("<builtins.PyExpression object at")
    with pytest.raises(TypeError, match="^argument 'val': must be real number, not str$"):
        zm.PyExpression.const("a", env)
    with pytest.raises(TypeError, match="^argument 'env': 'int' object cannot be converted to"):
        zm.PyExpression(3)
    with pytest.raises(TypeError, match="missing required argument 'val'"):
        zm.PyExpression.const(env=env)


def test_queries(env, xyz):
    x, y, z = xyz
    e = 2 * x * y + z ** 3 + 1
    assert (e.degree(), e.has_quadratic(), e.has_higher_order(), e.num_variables) == (3, True, True, 3)
    assert e.environment == env and e.environment is not e.environment
    assert (~x + 0).num_variables == 0  # inverted twins are not counted


@pytest.mark.parametrize("op,text", [("+=", "2 x + 2"), ("-=", "0"), ("*=", "3 x + 1")])
def test_in_place_with_a_twin_sharing_the_content(env, xyz, op, text):
    # Another object over the same content: the operand is read before the change, so the
    # result is what the plain operator gives, stored in the shared content.
    x = xyz[0]
    e = x + 1
    twin = zm.PyExpression._from_capsule(e._to_capsule())
    scope = {"e": e, "twin": twin}
    exec(f"e {op} twin", {}, scope)
    assert scope["e"] is e
    assert str(e) == str(twin) == text
