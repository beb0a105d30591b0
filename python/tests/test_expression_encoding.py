import pytest

import zelk_model._zm as zm

E = zm.PyExpression
V = zm.PyVtype

# Envelopes written by hand: version 2, and a compressed layer whose frame is no zstd frame.
VERSION_2 = bytes([0x08, 0x02])
BAD_FRAME = b"\x12\x05\x08\x01\x12\x01\xff"


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def expr(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    y = zm.PyVariable("y", V.Integer, zm.PyBounds(upper=5), env=env)
    z = zm.PyVariable("z", V.Spin, env=env)
    return 2 * x * y + x * y * z - 1.5 * y + 4


def test_round_trip_in_the_given_environment(env, expr):
    blobs = [
        expr.encode(),
        expr.encode(compress=False),
        expr.encode(True, 19),
        expr.serialize(level=None),
    ]
    for blob in blobs:
        for decode in (E.decode, E.deserialize, expr.decode):
            back = decode(blob, env)
            assert str(back) == str(expr)
            assert back.environment.id == env.id
    # The decoded expression is a content of its own.
    back = E.decode(blobs[0], env)
    back += 1
    assert expr.get_offset() == 4.0


def test_compress_and_level_defaults(expr):
    assert expr.encode(compress=None) == expr.encode(compress=False)
    assert expr.encode(level=None) == expr.encode() == expr.serialize()
    assert expr.encode(compress=None) != expr.encode()


def test_environment_bytes_give_a_new_environment_per_call(env, expr):
    env_blob = env.encode()
    first, second = E.decode(expr.encode(), env_blob), E.decode(expr.encode(), env_blob)
    assert str(first) == str(second) == str(expr)
    ids = {env.id, first.environment.id, second.environment.id}
    assert len(ids) == 3
    assert first.environment.equal_contents(env) and env.equal_contents(first.environment)


def test_empty_data_is_an_empty_expression(env):
    e = E.decode(b"", env)
    assert e.is_constant() and e.get_offset() == 0.0 and e.environment.id == env.id


def test_argument_errors(env, expr):
    blob = expr.encode()
    cases = [
        (lambda: expr.encode(compress=1), TypeError, "^argument 'compress': "),
        (lambda: expr.encode(level="3"), TypeError, "^argument 'level': "),
        (lambda: expr.encode(level=1.0), TypeError, "^argument 'level': "),
        (lambda: expr.encode(level=2**31), OverflowError, None),
        (lambda: E.decode(bytearray(blob), env), TypeError, "^argument 'data': "),
        (lambda: E.decode(memoryview(blob), env), TypeError, "^argument 'data': "),
        (lambda: E.decode(blob), TypeError, "env"),
        (lambda: E.decode(blob, None), TypeError, "^argument 'env': .*DecodeEnvData"),
        (lambda: E.decode(blob, bytearray(env.encode())), TypeError, "Env.*Bytes"),
        (lambda: E.decode(None, env), TypeError, "^argument 'data': "),
    ]
    for call, exc, pattern in cases:
        with pytest.raises(exc, match=pattern):
            call()


def test_decoding_failures(env, expr):
    blob = expr.encode()
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: unkown version$"):
        E.decode(VERSION_2, env)
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: unkown version$"):
        E.decode(blob, VERSION_2)
    with pytest.raises(OSError):
        E.decode(BAD_FRAME, env)
    with pytest.raises(zm.PyDecodeError, match="^decoding failed: "):
        E.decode(b"abc", env)
    with pytest.raises(zm.PyDecodeError, match="^decoding failed: "):
        E.decode(blob, b"abc")
    # The environment is read first: its failure wins over a damaged `data`.
    with pytest.raises(OSError):
        E.decode(VERSION_2, BAD_FRAME)
    # Ids the environment does not hold are refused instead of read past its table.
    with pytest.raises(zm.PyDecodeError):
        E.decode(blob, zm.PyEnvironment())
    # A failed decode leaves the environment as it was.
    assert env.num_variables == 3
    assert str(E.decode(blob, env)) == str(expr)


def test_signatures_and_docs():
    assert E.encode.__text_signature__ == "($self, compress=True, level=3)"
    assert E.serialize.__text_signature__ == "($self, compress=True, level=3)"
    assert E.decode.__text_signature__ == "($cls, data, env)"
    assert E.deserialize.__text_signature__ == "($cls, data, env)"
    assert E.encode.__doc__.startswith("Serialize the expression into a compact binary format.")
    assert E.decode.__doc__.startswith("Reconstruct an expression from encoded bytes.")
    for doc in (E.encode.__doc__, E.decode.__doc__):
        for section in ("Parameters\n----------", "Returns\n-------", "Raises\n------"):
            assert section in doc
    assert E.serialize.__doc__.startswith("Alias for `encode()`.")
    assert E.deserialize.__doc__.startswith("Alias for `decode()`.")
