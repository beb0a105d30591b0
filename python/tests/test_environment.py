import numpy as np
import threading

import pytest

import zelk_model._zm as zm
from wire import record, varint

Env = zm.PyEnvironment
V = zm.PyVtype


def test_new_environment():
    a, b = Env(), Env()
    assert a.num_variables == 0 and a.variables() == []
    assert b.id > a.id
    assert str(a) == f"Environment {a.id}\n  "
    assert not (a == b) and a == a and not (a != a)
    assert not (a == 5) and a != 5
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)


def test_with_activates_for_this_thread_only():
    env = Env()
    with env as e:
        assert e is not env and e == env and e.id == env.id
        zm.PyVariable("x", V.Binary)
        seen = []
        t = threading.Thread(target=lambda: seen.append(_active_or_none()))
        t.start()
        t.join()
        assert seen == [None]
        assert Env._from_ctx() == env
    assert "x" in env and env.get_variable("x").name == "x"
    assert _active_or_none() is None


def _active_or_none():
    try:
        return Env._from_ctx()
    except zm.PyNoActiveEnvironmentFoundError as err:
        assert str(err) == "no active environment found."
        return None


def test_nested_activation_refused():
    a, b = Env(), Env()
    with b:
        for inner in (a, b):
            with pytest.raises(zm.PyMultipleActiveEnvironmentsError,
                               match="^multiple active environments are not allowed$"):
                with inner:
                    pass
        assert Env._from_ctx() == b
    assert _active_or_none() is None


def test_exit_ends_any_activation():
    a, b = Env(), Env()
    with pytest.raises(ValueError):
        with a:
            raise ValueError
    assert _active_or_none() is None
    with a:
        assert b.__exit__(None, None, None) is None
        assert _active_or_none() is None
    assert a.__exit__(None, None, None) is None


def test_queries():
    env = Env()
    x = zm.PyVariable("x", V.Binary, env=env)
    zm.PyVariable("y", V.Real, env=env)
    ~x
    assert [v.name for v in env.variables()] == ["x", "y", "~x"]
    assert "~x" in env and env.num_variables == 3
    assert str(env) == f"Environment {env.id}\n  x, y, ~x"
    with pytest.raises(zm.PyVariableNotExistingError, match="^variable does not exist: nope$"):
        env.get_variable("nope")
    with pytest.raises(TypeError, match="varname"):
        1 in env
    with pytest.raises(TypeError, match="other"):
        env.equal_contents(5)


def test_equal_contents_is_one_way():
    a, b = Env(), Env()
    zm.PyVariable("x", V.Binary, env=a)
    zm.PyVariable("x", V.Binary, env=b)
    zm.PyVariable("w", V.Real, env=b)
    assert a.equal_contents(b) and not b.equal_contents(a)


def test_encode_decode():
    env = Env()
    zm.PyVariable("x", V.Binary, env=env)
    zm.PyVariable("n", V.Integer, zm.PyBounds(upper=10), env=env)
    for blob in (env.encode(), env.encode(compress=False), env.serialize(level=None)):
        back = Env.decode(blob)
        assert back != env and back.id != env.id
        assert back.equal_contents(env) and env.equal_contents(back)
    assert env.encode(compress=False) == env.encode(compress=None)
    assert env.encode(compress=np.bool_(False)) == env.encode(compress=False)
    assert env.encode(compress=np.bool_(True)) == env.encode()
    assert Env.deserialize(env.encode()).num_variables == 2
    assert Env.decode(b"").num_variables == 0


def test_the_second_format_of_an_environment_a_pass_made_decodes():
    # The binary-spin pass replaces 70,000 spins with binaries: ids 70,000 to 139,999 and the
    # next id 140,000, which the second format carries with no list of the removed ids.
    model = zm.PyModel("m", zm.PySense.Min, None)
    model.objective = zm.quicksum(model.add_variable(f"s{k}", V.Spin) for k in range(70000))
    made = zm.PyBinarySpinPass(V.Binary, None).run(model, zm.PyAnalysisCache()).model.environment
    variables = made.variables()
    assert (variables[0].id, variables[-1].id) == (70000, 139999)
    ids = b"".join(varint(v.id) for v in variables)
    payload = (record(3, ids) + b"".join(record(7, v.name.encode()) for v in variables)
               + varint(20 << 3) + varint(140000))
    back = Env.decode(b"\x08\x01" + record(2, record(2, payload)))
    assert [(v.id, v.name, v.vtype) for v in back.variables()] == [
        (v.id, v.name, v.vtype) for v in variables]
    assert zm.PyVariable("late", V.Binary, env=back).id == 140000


def test_encode_decode_errors():
    env = Env()
    with pytest.raises(TypeError, match="compress"):
        env.encode(compress=1)
    with pytest.raises(TypeError, match="level"):
        env.encode(level="3")
    with pytest.raises(OverflowError):
        env.encode(level=2**31)
    with pytest.raises(TypeError, match="data"):
        Env.decode(bytearray(b""))
    with pytest.raises(zm.PyDecodeError):
        Env.decode(b"abc")
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: unkown version$"):
        Env.decode(bytes([0x08, 0x02]))
    # The environment and the module stay usable after an internal fault.
    assert Env.decode(env.encode()).num_variables == 0


def test_signatures():
    assert Env.__text_signature__ == "()"
    assert Env.encode.__text_signature__ == "($self, compress=True, level=3)"
    assert Env.decode.__text_signature__ == "($cls, data)"
    assert Env._from_ctx.__text_signature__ == "($cls)"
    assert Env.__exit__.__text_signature__ == "($self, _exc_type, _exc_value, _traceback)"
    assert Env.serialize.__doc__.endswith("Alias for `encode()`.\n\nSee `encode()` for full usage details.")
