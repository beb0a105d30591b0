import pytest

import zelk_model._zm as zm

Env = zm.PyEnvironment
V = zm.PyVtype
B = zm.PyBounds


def test_creation_and_attributes():
    env = Env()
    x = zm.PyVariable("x", V.Binary, env=env)
    n = zm.PyVariable("n", V.Integer, B(upper=10.0), env)
    r = zm.PyVariable("r", V.Real, env=env)
    assert (x.name, x.id, n.id, r.id) == ("x", 0, 1, 2)
    assert x.vtype == V.Binary and x.vtype is not V.Binary
    assert n.bounds == B(lower=0.0, upper=10.0) and str(n.bounds) == "Bounds(lower=0, upper=10)"
    assert r.bounds.upper is zm.PyUnbounded and r.bounds.lower == 0.0
    assert x.environment == env
    assert str(n) == "n: Integer(lower=0, upper=10)" and str(r) == "r: Real(lower=0)"
    assert repr(x) == f'Variable(name="x", vtype=Binary, id=0, env={env.id})'
    zm.PyVariable("w", V.Real, env=x.environment)
    assert "w" in env


@pytest.mark.parametrize(
    "args,exc,message",
    [
        (("x", V.InvertedBinary), zm.PyUnsupportedOperationError,
         "the operation 'cannot create an inverted binary variable directly. Use the '.inv` "
         "method or the '~' operator.' is not supported"),
        (("x", V.Binary, B.binary()), zm.PyVariableCreationError,
         "invalid bounds: cannot set bounds for vtype Binary"),
        (("1x", V.Binary), zm.PyVariableNamesError,
         "variable name '1x' invalid: must start with an alphabetic character."),
        (("dup", V.Real), zm.PyVariableExistsError, "variable exists: dup"),
        (("i", V.Integer, B(lower=0.5)), zm.PyVariableCreationError,
         "invalid bounds: Invalid lower bound for integer variable."),
    ],
)
def test_creation_errors(args, exc, message):
    env = Env()
    zm.PyVariable("dup", V.Real, env=env)
    with pytest.raises(exc) as info:
        zm.PyVariable(*args, env=env)
    assert str(info.value) == message
    assert env.num_variables == 1


def test_creation_needs_an_environment():
    with pytest.raises(zm.PyUnsupportedOperationError):
        zm.PyVariable("x", V.InvertedBinary)
    with pytest.raises(zm.PyNoActiveEnvironmentFoundError):
        zm.PyVariable("x", V.Binary)
    bad_arguments = [
        ("vtype", dict(vtype=0)),
        ("bounds", dict(vtype=V.Binary, bounds=5)),
        ("env", dict(vtype=V.Binary, env=5)),
    ]
    for name, kwargs in bad_arguments:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            zm.PyVariable("x", **kwargs)
    with pytest.raises(TypeError):
        zm.PyVariable("x")
    with pytest.raises(TypeError):
        type("Sub", (zm.PyVariable,), {})


def test_inversion():
    env = Env()
    x = zm.PyVariable("x", V.Binary, env=env)
    t = ~x
    assert t.name == "~x" and t.vtype == V.InvertedBinary and t.id == 1
    assert (~x).id == x.inv().id == 1 and (~~x).is_equal(x)
    s = zm.PyVariable("s", V.Spin, env=env)
    with pytest.raises(zm.PyUnsupportedOperationError, match="^the operation 'not' is not supported$"):
        ~s


def test_equality_and_hash():
    a, b = Env(), Env()
    xa = zm.PyVariable("x", V.Binary, env=a)
    ya = zm.PyVariable("y", V.Binary, env=a)
    xb = zm.PyVariable("x", V.Spin, env=b)
    assert xa.is_equal(a.get_variable("x")) and not xa.is_equal(ya)
    assert hash(xa) == hash(xb)
    assert {xa: 1}[xa] == 1
    with pytest.raises(TypeError, match="other"):
        xa.is_equal("x")


def test_hash_is_siphash_of_the_name():
    import subprocess
    import sys

    expected = subprocess.run(
        [sys.executable, "-c", "print(hash('abc_1'.encode() + b'\\xff'))"],
        env={"PYTHONHASHSEED": "0"}, capture_output=True, text=True, check=True,
    ).stdout.strip()
    assert hash(zm.PyVariable("abc_1", V.Real, env=Env())) == int(expected)


def test_signatures():
    assert zm.PyVariable.__text_signature__ == "(name, vtype, bounds=None, env=None)"
    assert zm.PyVariable.inv.__text_signature__ == "($self)"
    assert zm.PyVariable.is_equal.__text_signature__ == "($self, other)"
