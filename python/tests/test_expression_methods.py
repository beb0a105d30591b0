import pytest

import zelk_model._zm as zm

V = zm.PyVtype
E = zm.PyExpression


@pytest.fixture
def env():
    return zm.PyEnvironment()


@pytest.fixture
def xyz(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    y = zm.PyVariable("y", V.Binary, env=env)
    z = zm.PyVariable("z", V.Integer, env=env)
    return x, y, z


def names(variables):
    return [v.name for v in variables]


def test_text_signatures():
    cases = {
        "deep_clone_many": "(exprs)", "get_linear": "($self, var)",
        "get_quadratic": "($self, u, v)", "get_higher_order": "($self, vars)",
        "variables": "($self)", "linear_items": "($self)", "quadratic_items": "($self)",
        "higher_order_items": "($self)", "is_equal": "($self, other)",
        "equal_contents": "($self, other)", "evaluate_sample": "($self, sample)",
        "substitute": "($self, target, replacement)", "separate": "($self, variables)",
    }
    for name, sig in cases.items():
        assert getattr(E, name).__text_signature__ == sig, name


def test_coefficient_reads(env, xyz):
    x, y, z = xyz
    e = 2 * x + 3 * x * y + 5 * z * z + 7 * x * y * z + 11 * z * z * x + 1
    assert e.get_linear(x) == 2.0 and e.get_linear(y) == 0.0
    assert e.get_quadratic(x, y) == e.get_quadratic(y, x) == 3.0
    assert e.get_quadratic(z, z) == 5.0 and e.get_quadratic(x, z) == 0.0
    assert e.get_higher_order([x, y, z]) == e.get_higher_order((z, x, y)) == 7.0
    assert e.get_higher_order([z, x, z]) == 11.0 and e.get_higher_order([x, z]) == 0.0
    assert e.get_higher_order([]) == 0.0 and e.get_higher_order([x]) == 0.0
    # Matched by id alone: a variable of another environment reads what this id holds.
    other = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())
    assert e.get_linear(other) == 2.0 and E.const(1, env).get_quadratic(other, other) == 0.0
    assert e.get_linear(var=x) == 2.0 and e.get_quadratic(v=y, u=x) == 3.0


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda e, x: e.get_linear(1), "^argument 'var': 'int' object cannot be converted to 'PyVariable'$"),
        (lambda e, x: e.get_quadratic(x, "x"), "^argument 'v': 'str' object cannot"),
        (lambda e, x: e.get_higher_order("xyz"), "^argument 'vars': a 'str' is not accepted"),
        (lambda e, x: e.get_higher_order({x}), "^argument 'vars': 'set' object cannot be converted to 'Sequence'$"),
        (lambda e, x: e.get_higher_order(iter([x])), "^argument 'vars': 'list_iterator' object"),
        (lambda e, x: e.get_higher_order([x, x + 1]), "^argument 'vars': 'PyExpression' object cannot"),
        (lambda e, x: e.get_linear(), "missing required argument 'var'"),
        (lambda e, x: e.get_linear(x, x), "takes 1 positional arguments but 2 were given"),
        (lambda e, x: E.get_linear(5, x), "PyExpression"),
    ],
)
def test_coefficient_argument_errors(env, xyz, call, message):
    x = xyz[0]
    with pytest.raises(TypeError, match=message):
        call(x + 1, x)


def test_term_listings(env, xyz):
    x, y, z = xyz
    e = (z - z) + 7 * x * y * z + 5 * z * z + 3 * y * x + 2 * y + 1
    assert [(v.name, c) for v, c in e.linear_items()] == [("y", 2.0), ("z", 0.0)]
    assert [(a.name, b.name, c) for a, b, c in e.quadratic_items()] == [
        ("x", "y", 3.0), ("z", "z", 5.0)]
    assert [(names(vs), c) for vs, c in e.higher_order_items()] == [(["x", "y", "z"], 7.0)]
    # linear ids first, then quadratic rows and columns, then higher-order keys
    assert names(e.variables()) == ["y", "z", "x"] and e.num_variables == 3
    for v, _ in e.linear_items():
        assert v.environment == env
    empty = E(env)
    assert (empty.variables(), empty.linear_items(), empty.quadratic_items(),
            empty.higher_order_items()) == ([], [], [], [])


def test_listings_keep_zero_entries_and_twins(env, xyz):
    x, y, _ = xyz
    twin = ~x + 0
    assert names(v for v, _ in twin.linear_items()) == ["~x"]
    assert twin.variables() == [] and twin.num_variables == 0
    zero = x * y - x * y
    assert [(a.name, b.name, c) for a, b, c in zero.quadratic_items()] == [("x", "y", 0.0)]
    assert names(zero.variables()) == ["x", "y"]
    r = zm.PyVariable("r", V.Real, env=env)
    cubic = r * r * r - r * r * r
    assert [(names(vs), c) for vs, c in cubic.higher_order_items()] == [(["r", "r", "r"], 0.0)]


def test_listings_are_snapshots(env, xyz):
    x, y, _ = xyz
    e = x + y
    items = e.linear_items()
    e += x
    assert [c for _, c in items] == [1.0, 1.0]
    assert [c for _, c in e.linear_items()] == [2.0, 1.0]


def test_deep_clone_many(env, xyz):
    x, y, z = xyz
    e1, e2 = x + 2 * y, 3 * y * z + 1
    assert E.deep_clone_many([]) == [] and E.deep_clone_many(()) == []
    c1, c2 = E.deep_clone_many((e1, e2))
    assert c1.environment == c2.environment and c1.environment != env
    assert c1.equal_contents(e1) and c2.equal_contents(e2) and not c1.is_equal(e1)
    c1 += c2  # the copies share one environment
    assert str(c1) == "3 y z + x + 2 y + 1" and str(e1) == "x + 2 y"
    with pytest.raises(zm.PyDifferentEnvsError, match="^different environments encountered$"):
        E.deep_clone_many([e1, zm.PyVariable("x", V.Binary, env=zm.PyEnvironment()) + 0])
    with pytest.raises(TypeError, match="^argument 'exprs': a 'str' is not accepted"):
        E.deep_clone_many("e")
    with pytest.raises(TypeError, match="^argument 'exprs': 'PyVariable' object cannot"):
        E.deep_clone_many([e1, x])
    with pytest.raises(TypeError, match="^argument 'exprs': 'dict' object cannot"):
        E.deep_clone_many({1: e1})


def test_is_equal_and_equal_contents(env, xyz):
    x, y, _ = xyz
    e = 2 * x + y
    assert e.is_equal(e) and e.equal_contents(e)
    assert e.is_equal(y + 2 * x) and e.equal_contents(other=y + 2 * x)
    assert not e.is_equal(2 * x) and not e.equal_contents(2 * x)
    assert not (2 * x).equal_contents(e)
    # Offsets count in both equalities, and content equality holds both ways or not at all.
    f = 2 * x
    assert not f.is_equal(f + 1)
    assert not f.equal_contents(f + 1) and not (f + 1).equal_contents(f)
    # Another environment with variables of the same names and types: equal by content only.
    env2 = zm.PyEnvironment()
    x2 = zm.PyVariable("x", V.Binary, env=env2)
    y2 = zm.PyVariable("y", V.Binary, env=env2)
    zm.PyVariable("z", V.Integer, env=env2)
    g = y2 + 2 * x2
    assert e.equal_contents(g) and g.equal_contents(e) and not e.is_equal(g)
    nan = x * float("nan")
    assert not nan.is_equal(nan)
    with pytest.raises(TypeError, match="^argument 'other': 'PyVariable' object cannot"):
        e.is_equal(x)
    with pytest.raises(TypeError, match="^argument 'other': 'int' object cannot"):
        e.equal_contents(1)


def test_evaluate_sample(env, xyz):
    x, y, z = xyz
    e = 2 * x * y + 3 * z + x + 0.5
    by_name = e.evaluate_sample({"x": 1, "y": 0, "z": 2})
    assert by_name == e.evaluate_sample({x: 1.0, y: 0.0, z: 2.0}) == 7.5
    assert isinstance(by_name, float)
    assert e.evaluate_sample(sample={"x": True, y: 1, "z": 0.0, "unused": 9}) == 3.5
    # A later key naming the same variable gives the value.
    assert (x + 0).evaluate_sample({x: 1.0, "x": 2.0, "y": 0, "z": 0}) == 2.0
    # Every variable of the environment is needed, also those the expression does not use.
    with pytest.raises(zm.PyVariableNotExistingError, match="^variable does not exist: z$"):
        (x + y).evaluate_sample({"x": 1, "y": 1})
    # A variable of another environment stands for its name.
    other = zm.PyVariable("z", V.Real, env=zm.PyEnvironment())
    assert e.evaluate_sample({"x": 0, "y": 0, other: 4}) == 12.5

    class Sample(dict):
        pass

    assert e.evaluate_sample(Sample(x=0, y=0, z=1)) == 3.5


def test_evaluate_sample_derives_inverted_twins(env, xyz):
    x, y, z = xyz
    e = x * ~x + ~x
    for value in (0.0, 1.0):
        sample = {"x": value, "y": 0, "z": 0}
        assert e.evaluate_sample(sample) == 1.0 - value
        assert e.evaluate_sample({**sample, "~x": 7.0}) == 1.0 - value


def test_evaluate_sample_argument_errors(env, xyz):
    x = xyz[0]
    e = x + 1
    with pytest.raises(TypeError) as info:
        e.evaluate_sample(5)
    text = str(info.value)
    assert text.startswith("argument 'sample': ")
    for word in ("SampleIn", "Sample", "Dict"):
        assert word in text
    with pytest.raises(TypeError, match="keys have to be 'str' or 'Variable'"):
        e.evaluate_sample({1: 1.0})
    with pytest.raises(TypeError, match="keys have to be 'str' or 'Variable'"):
        e.evaluate_sample({"x": 1.0, (x,): 2.0})
    with pytest.raises(TypeError, match="(?s)^argument 'sample': .*Dict.*must be real number"):
        e.evaluate_sample({"x": "one"})
    with pytest.raises(TypeError, match="^argument 'sample'"):
        e.evaluate_sample([("x", 1.0)])


def test_evaluate_sample_survives_a_dict_changed_by_a_value(env, xyz):
    x, y, z = xyz
    sample = {}

    class Sneaky:
        def __float__(self):
            sample.clear()
            return 1.0

    sample.update({"x": Sneaky(), "y": 0.0, "z": 0.0})
    # The dict shrank under the conversion: the pairs read so far are kept, nothing breaks.
    with pytest.raises(zm.PyVariableNotExistingError):
        (x + 0).evaluate_sample(sample)


def test_substitute(env, xyz):
    x, y, z = xyz
    e = 2 * x * y + x
    r = e.substitute(x, z)
    assert str(r) == "2 y z + z" and str(e) == "2 x y + x"
    xy = x * y
    assert xy.substitute(x, xy).is_equal(xy)  # binary y * y is y
    s = (z + 1).substitute(target=z, replacement=z * 2 + 3)
    assert str(s) == "2 z + 4"
    # An expression substituted into itself: the receiver stays as it was.
    e2 = x + y
    assert str(e2.substitute(x, e2)) == "x + 2 y" and str(e2) == "x + y"
    # The replacement of a variable in a term where the target is squared.
    w = zm.PyVariable("w", V.Real, env=env)
    assert str((w * w).substitute(w, z)) == "z^2"


def test_substitute_errors(env, xyz):
    x, y, _ = xyz
    other = zm.PyVariable("x", V.Binary, env=zm.PyEnvironment())
    e = x + y
    for target, replacement in ((other, y), (x, other), (x, other + 1)):
        with pytest.raises(zm.PyDifferentEnvsError, match="^different environments encountered$"):
            e.substitute(target, replacement)
    with pytest.raises(TypeError, match="^argument 'target': 'PyExpression' object cannot"):
        e.substitute(x + 1, y)
    with pytest.raises(TypeError) as info:
        e.substitute(x, 2.0)
    text = str(info.value)
    assert text.startswith("argument 'replacement': ")
    for word in ("Replacement", "Var", "Expr"):
        assert word in text
    assert str(e) == "x + y"


def test_separate(env, xyz):
    x, y, z = xyz
    e = 2 * x + 3 * y * z + 4
    first, second = e.separate([y])
    assert str(first) == "3 y z" and first.get_offset() == 0.0
    assert str(second) == "2 x + 4"
    assert first.environment == env and second.environment == env
    none, rest = e.separate(variables=())
    assert none.is_constant() and none.get_offset() == 0.0 and rest.is_equal(e)
    # A zero coefficient goes to neither side.
    with_zero = x - x + y
    a, b = with_zero.separate([x])
    assert a.linear_items() == [] and [v.name for v, _ in b.linear_items()] == ["y"]
    other = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())
    with pytest.raises(zm.PyDifferentEnvsError, match="^different environments encountered$"):
        e.separate([x, other])
    with pytest.raises(TypeError, match="^argument 'variables': a 'str' is not accepted"):
        e.separate("x")
    with pytest.raises(TypeError, match="^argument 'variables': 'int' object cannot"):
        e.separate([x, 1])


def test_methods_on_a_receiver_held_by_an_in_place_operator(env, xyz):
    x = xyz[0]
    e = x + 1
    seen = []

    class Probe:
        # Runs while `e += Probe()` converts its operand, the receiver held exclusively.
        def __float__(self):
            for call in (lambda: e.get_linear(x), lambda: e.variables(),
                         lambda: (x + 0).is_equal(e), lambda: (x + 0).substitute(x, e)):
                try:
                    call()
                except (RuntimeError, TypeError) as error:
                    seen.append(type(error))
            return 2.0

    e += Probe()
    assert seen == [RuntimeError, RuntimeError, RuntimeError, TypeError]
    assert str(e) == "x + 3"
