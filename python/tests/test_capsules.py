import gc
import sys

import pytest

import zelk_model._zm as zm

Env = zm.PyEnvironment
V = zm.PyVtype


@pytest.fixture
def env():
    return Env()


@pytest.fixture
def x(env):
    return zm.PyVariable("x", V.Binary, env=env)


def capsule_name(capsule):
    # The repr is the only public way to read a capsule's name from Python.
    return repr(capsule).split('"')[1]


def test_environment_round_trip_shares_the_registry(env):
    capsule = env._to_capsule()
    assert capsule_name(capsule) == "builtins.capsule.PyEnvironment"
    twin = Env._from_capsule(capsule)
    assert twin == env and twin.id == env.id
    zm.PyVariable("y", V.Integer, env=twin)
    assert env.get_variable("y").name == "y"
    # One capsule imports any number of times.
    assert Env._from_capsule(capsule=capsule).id == env.id


def test_variable_carrier_is_id_and_environment_capsule(env, x):
    y = zm.PyVariable("y", V.Real, env=env)
    vid, capsule = y._to_capsule()
    assert vid == 1 and capsule_name(capsule) == "builtins.capsule.PyVar"
    back = zm.PyVariable._from_capsule((vid, capsule))
    assert back.is_equal(y) and back.name == "y"
    assert back.environment == env


def test_variable_id_is_checked_on_first_use(x):
    ghost = zm.PyVariable._from_capsule((99, x._to_capsule()[1]))
    with pytest.raises(zm.PyVariableNotExistingError, match="^variable does not exist: 99$"):
        ghost.name
    with pytest.raises(zm.PyVariableNotExistingError):
        ghost + x


def test_variable_carrier_forms(env, x):
    class Pair(tuple):
        pass

    capsule = x._to_capsule()[1]
    assert zm.PyVariable._from_capsule(Pair((0, capsule))).is_equal(x)
    cases = [
        (5, TypeError),
        ([0, capsule], TypeError),
        ((1, 2, 3), ValueError),
        ((0,), ValueError),
        (("0", capsule), TypeError),
        ((0.0, capsule), TypeError),
        ((0, 2), TypeError),
        ((-1, capsule), OverflowError),
        ((2**32, capsule), OverflowError),
        ((0, env._to_capsule()), ValueError),  # an environment capsule is no PyVar capsule
    ]
    for carrier, exc in cases:
        with pytest.raises(exc):
            zm.PyVariable._from_capsule(carrier)
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        zm.PyVariable._from_capsule(("0", capsule))
    assert zm.PyVariable._from_capsule((2**32 - 1, capsule)) is not None


def test_bounds_round_trip():
    for b in (zm.PyBounds(1, 2), zm.PyBounds(upper=zm.PyUnbounded), zm.PyBounds.spin()):
        capsule = b._to_capsule()
        assert capsule_name(capsule) == "builtins.capsule.PyBounds"
        back = zm.PyBounds._from_capsule(capsule)
        assert back == b and repr(back) == repr(b)
    # The capsule keeps the bounds alive after the exporter is gone.
    capsule = zm.PyBounds(-3, 4)._to_capsule()
    gc.collect()
    assert zm.PyBounds._from_capsule(capsule) == zm.PyBounds(-3, 4)


def test_expression_capsule_shares_the_content(env, x):
    e = 2 * x + 1
    capsule = e._to_capsule()
    assert capsule_name(capsule) == "builtins.capsule.PyExprContent.Expr"
    twin = zm.PyExpression._from_capsule(capsule)
    twin += 1
    assert str(e) == "2 x + 2"
    e *= x
    assert str(twin) == str(e)


def test_contents_outlive_their_exporters(env, x):
    e = 3 * x
    capsule, env_capsule = e._to_capsule(), env._to_capsule()
    var_carrier = x._to_capsule()
    del e, x, env
    gc.collect()
    assert str(zm.PyExpression._from_capsule(capsule)) == "3 x"
    assert Env._from_capsule(env_capsule).get_variable("x").name == "x"
    assert zm.PyVariable._from_capsule(var_carrier).name == "x"


def test_wrong_names_and_types(env, x):
    e = x + 1
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        zm.PyExpression._from_capsule(env._to_capsule())
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        zm.PyExpression._from_capsule(x._to_capsule()[1])
    wrong = [
        (Env, e._to_capsule()),
        (Env, x._to_capsule()[1]),
        (zm.PyBounds, env._to_capsule()),
    ]
    for cls, capsule in wrong:
        with pytest.raises(ValueError):
            cls._from_capsule(capsule)
    for cls in (Env, zm.PyBounds, zm.PyExpression):
        with pytest.raises(TypeError, match="^argument 'capsule': "):
            cls._from_capsule(5)
        with pytest.raises(TypeError):
            cls._from_capsule()
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        zm.PyExpression._from_capsule((0, env._to_capsule()))


def test_imports_leak_no_references(env, x):
    carriers = [
        (Env, env._to_capsule()),
        (zm.PyVariable, x._to_capsule()),
        (zm.PyBounds, zm.PyBounds(0, 1)._to_capsule()),
        (zm.PyExpression, (x + 1)._to_capsule()),
    ]
    for cls, carrier in carriers:
        before = sys.getrefcount(carrier)
        for _ in range(100):
            cls._from_capsule(carrier)
        assert sys.getrefcount(carrier) == before
    failing = env._to_capsule()
    before = sys.getrefcount(failing)
    for _ in range(100):
        with pytest.raises(ValueError):
            zm.PyExpression._from_capsule(failing)
    assert sys.getrefcount(failing) == before


def test_capsule_signatures():
    for cls in (Env, zm.PyVariable, zm.PyBounds, zm.PyExpression):
        assert cls._to_capsule.__text_signature__ == "($self)"
        assert cls._from_capsule.__text_signature__ == "(capsule)"
