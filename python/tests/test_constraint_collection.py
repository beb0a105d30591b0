import pytest

import zelk_model._zm as zm

CC = zm.PyConstraintCollection
C = zm.PyComparator
V = zm.PyVtype

# Envelopes written by hand: version 2, and a compressed layer whose frame is no zstd frame.
VERSION_2 = bytes([0x08, 0x02])
BAD_FRAME = b"\x12\x05\x08\x01\x12\x01\xff"


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def xy(env):
    return zm.PyVariable("x", V.Integer, env=env), zm.PyVariable("y", V.Integer, env=env)


@pytest.fixture
def abc(xy):
    """A collection holding a: x <= 1, b: x + y == 2, c: y >= 0, in this order."""
    x, y = xy
    c = CC()
    c.add_constraint(x <= 1, "a")
    c.add_constraint(x + y == 2, "b")
    c.add_constraint(y >= 0, "c")
    return c


def keys(c):
    return [k for k, _ in c]


def test_empty_collection():
    c = CC()
    assert (len(c), bool(c), str(c), c.ctypes(), list(c)) == (0, False, "{}", [], [])
    assert CC.__text_signature__ == "()" and CC.__module__ == "builtins"
    with pytest.raises(TypeError):
        CC(1)


def test_keys_of_added_constraints(xy):
    x, y = xy
    c = CC()
    for _ in range(3):
        c.add_constraint(x <= 1, None)  # provisional names are replaced by "c{len}"
    assert keys(c) == ["c0", "c1", "c2"]
    assert [k.name for _, k in c] == keys(c)
    c.remove("c0")
    with pytest.raises(zm.PyDuplicateConstraintNameError,
                       match="^duplicate constraint name: c2$"):
        c.add_constraint(x <= 1, None)  # the automatic key counts entries
    named = zm.PyConstraint(x, 1, C.Le, "x")
    c.add_constraint(named, None)
    c.add_constraint(named, "y")
    renamed = x >= 0
    renamed.name = "renamed"
    c.add_constraint(renamed, None)
    assert keys(c) == ["c1", "c2", "x", "y", "renamed"]
    assert named.name == "x"  # the collection renamed only its copy
    with pytest.raises(zm.PyDuplicateConstraintNameError, match="^duplicate constraint name: x$"):
        c.add_constraint(named, None)
    with pytest.raises(zm.PyDuplicateConstraintNameError):
        c.add_constraint(x <= 1, "x")  # the duplicate test comes before the name rule
    with pytest.raises(zm.PyIllegalConstraintNameError,
                       match="^constraint name invalid: constraint names cannot be empty strings$"):
        c.add_constraint(x <= 1, "")
    with pytest.raises(zm.PyIllegalConstraintNameError):
        c.add_constraint(x <= 1, "nan_row")
    assert len(c) == 5
    with pytest.raises(TypeError):
        c.add_constraint(x <= 1)  # `name` must be passed


@pytest.mark.parametrize(
    "call,param",
    [(lambda c, k: c.add_constraint(3, None), "constr"),
     (lambda c, k: c.add_constraint(k, 3), "name"),
     (lambda c, k: c.get(0), "key"),
     (lambda c, k: c[0], "key"),
     (lambda c, k: c.remove(b"a"), "key"),
     (lambda c, k: c.__setitem__(0, k), "key"),
     (lambda c, k: c.__setitem__("a", 3), "constr"),
     (lambda c, k: c.equal_contents(5), "other")],
)
def test_argument_errors_name_the_argument(abc, xy, call, param):
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        call(abc, xy[0] <= 1)
    assert keys(abc) == ["a", "b", "c"]


def test_inplace_addition(abc, xy):
    x, _ = xy
    c = abc
    before = c
    c += x <= 5
    c += (x >= -5, "lower")
    assert c is before
    assert keys(c) == ["a", "b", "c", "c3", "lower"]
    for bad in [(x <= 1, None), [x <= 1], 3, (x <= 1, "n", 1), ("n", x <= 1)]:
        with pytest.raises(TypeError):
            c += bad
    assert len(c) == 5
    with pytest.raises(zm.PyDuplicateConstraintNameError):
        c += (x <= 1, "a")


def test_stored_constraints_are_copies(abc, xy):
    x, _ = xy
    k = x <= 7
    abc.add_constraint(k, "k")
    k.name = "other"
    got = abc.get("k")
    got.name = "changed"
    assert abc["k"].name == "k" and abc.get("k") is not abc.get("k")
    assert abc["k"] == abc.get("k") and str(abc["k"]) == "x <= 7"
    with pytest.raises(zm.PyNoConstraintForKeyError, match="^no constraint for key: missing$"):
        abc.get("missing")


def test_item_assignment_keeps_key_and_position(abc, xy):
    x, _ = xy
    abc["b"] = zm.PyConstraint(x, 4, C.Ge, "renamed")
    assert keys(abc) == ["a", "b", "c"]
    assert abc["b"].name == "renamed" and str(abc["b"]) == "x >= 4"
    assert [k.name for _, k in abc] == ["a", "renamed", "c"]
    with pytest.raises(zm.PyNoConstraintForKeyError, match="^no constraint for key: zz$"):
        abc["zz"] = x <= 1
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del abc["a"]
    assert keys(abc) == ["a", "b", "c"]


def test_remove_keeps_order(abc):
    assert abc.remove("b") is None
    assert keys(abc) == ["a", "c"]
    with pytest.raises(zm.PyNoConstraintForKeyError, match="^no constraint for key: b$"):
        abc.remove("b")


def test_ctypes_in_order_of_first_appearance(xy):
    x, y = xy
    c = CC()
    for k in [x <= 1, x == 1, y <= 2, y >= 0]:
        c += k
    assert c.ctypes() == [C.Le, C.Eq, C.Ge]
    assert all(type(t) is C for t in c.ctypes())


def test_text(abc):
    assert str(abc) == "{a: x <= 1, b: x + y == 2, c: y >= 0}"
    assert repr(abc).startswith("<builtins.PyConstraintCollection object at ")


def test_equality(abc, xy, env):
    x, y = xy
    same = CC()
    for key, k in abc:
        same.add_constraint(k, key)
    assert abc == same and not abc != same and abc == abc
    smaller = CC()
    smaller.add_constraint(x <= 1, "a")
    # Structural equality asks only whether the left side's entries are found in the right.
    assert smaller == abc and abc != smaller
    assert CC() == abc
    assert abc.equal_contents(same) and not smaller.equal_contents(abc)
    assert abc != 5 and not abc == 5
    with pytest.raises(TypeError):
        abc < abc
    with pytest.raises(TypeError):
        hash(abc)
    # Another environment: never structurally equal, equal by content.
    other = zm.PyEnvironment()
    u, v = zm.PyVariable("x", V.Integer, env=other), zm.PyVariable("y", V.Integer, env=other)
    twin = CC()
    twin.add_constraint(u <= 1, "a")
    twin.add_constraint(u + v == 2, "b")
    twin.add_constraint(v >= 0, "c")
    assert abc != twin and abc.equal_contents(twin)
    # Stored names are compared, not only keys.
    same["a"] = zm.PyConstraint(x, 1, C.Le, "renamed")
    assert abc != same and abc.equal_contents(same)


def test_constraints_of_several_environments_side_by_side(xy):
    x, _ = xy
    u = zm.PyVariable("u", V.Binary, env=zm.PyEnvironment())
    c = CC()
    c += x <= 1
    c += u <= 1
    assert str(c) == "{c0: x <= 1, c1: u <= 1}"


def test_iteration_is_a_snapshot(abc, xy):
    x, _ = xy
    pairs = list(abc.items())
    assert [(k, str(v)) for k, v in pairs] == [(k, str(v)) for k, v in abc]
    assert [(k, str(v)) for k, v in pairs] == [
        ("a", "x <= 1"), ("b", "x + y == 2"), ("c", "y >= 0")]
    assert all(type(k) is str and type(v) is zm.PyConstraint for k, v in pairs)
    it = iter(abc)
    assert iter(it) is it and type(it) is zm.PyConstraintCollectionIterator
    abc += x <= 9
    pairs[0][1].name = "changed"
    assert [k for k, _ in it] == ["a", "b", "c"]
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)
    assert abc["a"].name == "a" and len(abc) == 4


def test_iterator_class():
    it = iter(CC())
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(TypeError):
        zm.PyConstraintCollectionIterator()
    for cls in (CC, zm.PyConstraintCollectionIterator):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert zm.PyConstraintCollectionIterator.__doc__ is None


def test_encode_decode_round_trip(abc, env):
    blobs = [abc.encode(), abc.encode(False), abc.serialize(True, 19), abc.encode(level=None)]
    for blob in blobs:
        for decode in (CC.decode, CC.deserialize, abc.decode):
            back = decode(blob, env)
            assert type(back) is CC and back == abc and abc == back
            assert [k.lhs.environment.id for _, k in back] == [env.id] * 3
    # From the environment's bytes: a new environment with the same variables.
    back = CC.decode(blobs[0], env.encode())
    ids = {k.lhs.environment.id for _, k in back}
    assert len(ids) == 1 and env.id not in ids
    assert back != abc and back.equal_contents(abc) and str(back) == str(abc)
    # The result is a collection of its own.
    back += (back["a"], "more")
    assert len(abc) == 3
    assert abc.encode(compress=False) == abc.encode(compress=None) != abc.encode()
    assert abc.encode() == abc.encode(level=None) == abc.encode(True, 3)
    assert CC.decode(CC().encode(), env) == CC() and len(CC.decode(CC().encode(), env)) == 0


def test_encoding_keeps_every_key_after_item_assignment(abc, xy, env):
    x, _ = xy
    abc["a"] = zm.PyConstraint(x, 3, C.Le, "b")  # the stored name repeats another key
    back = CC.decode(abc.encode(), env)
    assert keys(back) == ["a", "b", "c"]
    assert [str(k) for _, k in back] == ["x <= 3", "x + y == 2", "y >= 0"]
    assert [k.name for _, k in back] == ["a", "b", "c"]


def test_encode_and_decode_argument_errors(abc, env):
    blob = abc.encode()
    for kwargs, param in [({"compress": 1}, "compress"), ({"level": "3"}, "level"),
                          ({"level": 1.0}, "level")]:
        with pytest.raises(TypeError, match=f"^argument '{param}': "):
            abc.encode(**kwargs)
    with pytest.raises(OverflowError):
        abc.encode(level=2**31)
    with pytest.raises(TypeError, match="^argument 'env': "):
        CC.decode(blob, None)
    with pytest.raises(TypeError):
        CC.decode(blob)
    with pytest.raises(TypeError, match="^argument 'data': "):
        CC.decode(bytearray(blob), env)
    with pytest.raises(TypeError, match="^argument 'env': "):
        CC.decode(blob, bytearray(env.encode()))


def test_decoding_failures(abc, env):
    blob = abc.encode()
    with pytest.raises(OSError):
        CC.decode(BAD_FRAME, env)
    with pytest.raises(zm.PyDecodeError, match="^decoding failed: "):
        CC.decode(b"abc", env)
    with pytest.raises(zm.PyInternalPanicError, match="^internal panic: "):
        CC.decode(VERSION_2, env)
    # The environment is resolved first: its failure wins over a damaged `data`.
    with pytest.raises(OSError):
        CC.decode(VERSION_2, BAD_FRAME)
    with pytest.raises(zm.PyDecodeError):
        CC.decode(blob, b"abc")
    # Ids the environment does not hold are refused.
    with pytest.raises(zm.PyDecodeError):
        CC.decode(blob, zm.PyEnvironment())


def test_capsules_share_the_collection(abc, xy, env):
    x, _ = xy
    capsule = abc._to_capsule()
    assert type(capsule).__name__ == "PyCapsule"
    twin = CC._from_capsule(capsule)
    assert twin is not abc and twin == abc
    twin += (x <= 3, "shared")
    assert keys(abc) == ["a", "b", "c", "shared"]
    abc.remove("a")
    assert keys(twin) == ["b", "c", "shared"]
    del abc
    assert len(CC._from_capsule(capsule)) == 3  # the capsule keeps the content alive
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        CC._from_capsule(env._to_capsule())
    with pytest.raises(ValueError, match="^input is an unexpected capsule type.$"):
        CC._from_capsule((x <= 1)._to_capsule())
    with pytest.raises(ValueError):
        zm.PyConstraint._from_capsule(capsule)
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        CC._from_capsule(5)
    assert CC._to_capsule.__text_signature__ == "($self)"
    assert CC._from_capsule.__text_signature__ == "(capsule)"


def test_signatures_and_help():
    sigs = {
        "add_constraint": "($self, constr, name)", "remove": "($self, key)",
        "get": "($self, key)", "ctypes": "($self)", "equal_contents": "($self, other)",
        "items": "($self)", "encode": "($self, compress=True, level=3)",
        "serialize": "($self, compress=True, level=3)", "decode": "($cls, data, env)",
        "deserialize": "($cls, data, env)",
    }
    for name, sig in sigs.items():
        assert getattr(CC, name).__text_signature__ == sig
    assert CC.add_constraint.__doc__.startswith("Add a constraint to the collection.\n")
    assert "Compression level (0\u20133). Default is 3." in CC.encode.__doc__
    assert CC.serialize.__doc__ == "Alias for `encode()`.\n\nSee `encode()` for details."
    assert CC.deserialize.__doc__ == "Alias for `decode()`.\n\nSee `decode()` for usage."
    assert CC.items.__doc__ is None and CC.decode.__doc__ is None
