import random
import struct
import tracemalloc

import pytest

import zelk_model._zm as zm

V = zm.PyVtype


class Carrier:
    def __init__(self, **attrs):
        self.__dict__.update(attrs)


class Broken:
    @property
    def _expr(self):
        raise RuntimeError("no")

    def __float__(self):
        return 4.0


@pytest.fixture
def env():
    return zm.PyEnvironment()


def test_signature_and_start_inference(env):
    assert zm.quicksum.__text_signature__ == "(iterable, start=None)"
    x = zm.PyVariable("x", V.Binary, env=env)
    y = zm.PyVariable("y", V.Binary, env=env)
    s = zm.quicksum([x, y, x, 1, 2.5])
    assert str(s) == "2 x + y + 3.5" and s.environment == env
    with pytest.raises(zm.PyStartCannotBeInferredError,
                       match="^start cannot be inferred and no active environment found.$"):
        zm.quicksum([])
    with pytest.raises(zm.PyStartCannotBeInferredError):
        zm.quicksum([1, 2])
    with env:
        assert str(zm.quicksum([])) == "0" and zm.quicksum([]).environment == env
        assert zm.quicksum([1, 2]).get_offset() == 3.0
        other = zm.PyVariable("o", V.Real, env=zm.PyEnvironment())
        with pytest.raises(zm.PyDifferentEnvsError):
            zm.quicksum([other])


def test_given_start_receives_the_sum(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    start = x + 1
    r = zm.quicksum([x, 2], start)
    assert r is not start and str(start) == "2 x + 3" and str(r) == str(start)
    r += 1  # the result shares the start's content
    assert str(start) == "2 x + 4"
    assert str(zm.quicksum([], start=start)) == "2 x + 4"
    # The start is also an item: the sum completes without waiting on its own lock.
    assert str(zm.quicksum([start, start], start=start)) == "8 x + 16"
    with pytest.raises(TypeError, match="^argument 'start': 'int' object cannot be converted"):
        zm.quicksum([x], start=3)


def test_items_carrying_expressions_and_variables(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    items = [Carrier(_expr=x + 1), Carrier(_v=x), Broken()]
    assert str(zm.quicksum(items)) == "2 x + 5"
    with pytest.raises(TypeError, match="cannot be converted to 'PyExpression'"):
        zm.quicksum([Carrier(_expr=1)], start=x + 0)
    with pytest.raises(TypeError, match="cannot be converted to 'PyVariable'"):
        zm.quicksum([Carrier(_v=1)])


def test_last_environment_wins_and_failures_keep_the_partial_sum(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    other = zm.PyEnvironment()
    w = zm.PyVariable("w", V.Real, env=other)
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.quicksum([x, w])  # started in w's environment, x does not fit
    start = zm.PyExpression(env)
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.quicksum([x, 1, x, w, x], start)
    assert str(start) == "2 x + 1"
    with pytest.raises(TypeError, match=r"^failed to extract enum OpsOther \('Expr \| Var \| Num'\)"):
        zm.quicksum([x, "a"], start)
    assert str(start) == "3 x + 1"


def test_iteration_errors(env):
    x = zm.PyVariable("x", V.Binary, env=env)

    def gen():
        yield x
        raise KeyError("draw")

    start = zm.PyExpression(env)
    with pytest.raises(KeyError):
        zm.quicksum(gen(), start)
    assert str(start) == "x"
    with pytest.raises(KeyError):
        zm.quicksum(gen())
    with pytest.raises(TypeError):
        zm.quicksum(3)


def test_operand_conversion_report(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    with pytest.raises(TypeError) as info:
        zm.quicksum([None], start=x + 0)
    assert str(info.value) == (
        "failed to extract enum OpsOther ('Expr | Var | Num')\n"
        "- variant Expr (Expr): TypeError: failed to extract field OpsOther::Expr.0, caused by "
        "TypeError: 'NoneType' object cannot be converted to 'PyExpression'\n"
        "- variant Var (Var): TypeError: failed to extract field OpsOther::Var.0, caused by "
        "TypeError: 'NoneType' object cannot be converted to 'PyVariable'\n"
        "- variant Num (Num): TypeError: failed to extract field OpsOther::Num.0, caused by "
        "TypeError: must be real number, not NoneType")


def bits(c):
    return b"nan" if c != c else struct.pack("<d", c)  # NaN signs are not fixed


def snapshot(e):
    """Every stored entry with its coefficient's bits, zeros included."""
    return (bits(e.get_offset()),
            [(v.name, bits(c)) for v, c in e.linear_items()],
            [(u.name, v.name, bits(c)) for u, v, c in e.quadratic_items()],
            [(tuple(v.name for v in vs), bits(c)) for vs, c in e.higher_order_items()])


def random_items(rng, xs, n, with_nan):
    return list(iter_items(rng, xs, n, with_nan))


def iter_items(rng, xs, n, with_nan):
    pool = [0.0, -0.0, 1.0, -1.0, 2.5, 3, 1e100, -1e100] + [float("nan")] * with_nan
    c = lambda: rng.choice(pool)  # noqa: E731
    x = lambda: rng.choice(xs)  # noqa: E731
    makers = [
        x,                                  # a variable
        lambda: c() * x(),                  # a scaled variable
        lambda: c() * x() + c() * x() - c(),  # a linear expression with an offset
        c,                                  # a number
        lambda: c() * x() * x(),            # a quadratic term, rows in any order
        lambda: x() * x() * x() * c(),      # a higher-order term
        lambda: (x() * x()) * 0,            # a present, empty quadratic part
        lambda: x() - x() + c() * x() * x() + 1.5,  # zero entries beside others
        lambda: (lambda t: t - t)(x() * x() * x() + x() * x()),  # only zero entries
        lambda: Carrier(_expr=c() * x() + x() * x()),
        lambda: Carrier(_v=x()),
    ]
    for _ in range(n):
        yield rng.choice(makers)()


@pytest.mark.parametrize("seed", range(8))
def test_equals_adding_the_items_one_by_one(env, seed):
    rng = random.Random(seed)
    xs = [zm.PyVariable(f"x{i}", V.Real, env=env) for i in range(60)]
    items = random_items(rng, xs, rng.choice([6, 400]), with_nan=seed % 4 == 0)
    starts = [
        lambda: None,
        lambda: -zm.PyExpression(env),  # offset -0.0
        lambda: xs[5] * xs[3] - xs[5] * xs[3] + xs[9] * xs[8] * xs[7] + 2 * xs[1],
    ]
    make_start = starts[seed % len(starts)]
    start = make_start()
    if start is not None and seed % 2 == 1:
        items.insert(len(items) // 2, start)  # the start is also an item
    with env:
        got = zm.quicksum(items, start)
    want = make_start()
    if want is None:
        want = zm.PyExpression(env)
    for item in items:
        if isinstance(item, Carrier):
            item = item.__dict__.get("_expr", item.__dict__.get("_v"))
        want += want if item is start else item
    assert snapshot(got) == snapshot(want)
    if seed % 4:
        assert got.is_equal(want)  # the optional parts' presence too


def one_by_one(start, items):
    for item in items:
        if isinstance(item, Carrier):
            item = item.__dict__.get("_expr", item.__dict__.get("_v"))
        start += item
    return start


@pytest.mark.parametrize("seed", range(6))
def test_fresh_items_equal_adding_them_one_by_one(env, seed):
    # Items that only the iterator made (nothing else refers to them) sum as kept ones do.
    xs = [zm.PyVariable(f"x{i}", V.Real, env=env) for i in range(40)]
    n = [5, 300, 3000][seed % 3]
    start = xs[2] * xs[1] + 1.0 if seed % 2 else None
    got = zm.quicksum(iter_items(random.Random(seed), xs, n, seed == 0), start)
    want = one_by_one(xs[2] * xs[1] + 1.0 if seed % 2 else zm.PyExpression(env),
                      iter_items(random.Random(seed), xs, n, seed == 0))
    assert snapshot(got) == snapshot(want)
    if seed:
        assert got.is_equal(want)


def test_fresh_items_keep_the_environment_and_failure_rules(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    w = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())

    def fresh(*makers):
        return (make() for make in makers)

    # The last item carrying an environment chooses the start, fresh or not.
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.quicksum(fresh(lambda: 2.0 * w, lambda: x))
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.quicksum(fresh(lambda: x, lambda: 2.0 * w, lambda: 7))
    assert str(zm.quicksum(fresh(lambda: 2.0 * w, lambda: w + 1))) == "3 w + 1"
    # A failure keeps what the items before it added.
    start = zm.PyExpression(env)
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.quicksum(fresh(lambda: 2.0 * x, lambda: x + 3, lambda: 2.0 * w, lambda: 4 * x), start)
    assert str(start) == "3 x + 3"
    with pytest.raises(TypeError, match="^failed to extract enum OpsOther"):
        zm.quicksum(fresh(lambda: 2.0 * x, lambda: "a", lambda: 4 * x), start)
    assert str(start) == "5 x + 3"


@pytest.mark.parametrize("seed", range(6))
def test_fresh_zero_offsets_and_environment_runs(env, seed):
    # Fresh items whose offsets are zeros of either sign, numbers and kept items between
    # them, into starts of either zero: the offset's bits follow the one-by-one sum.
    rng = random.Random(seed)
    xs = [zm.PyVariable(f"x{i}", V.Binary, env=env) for i in range(8)]
    pool = [0.0, -0.0] if seed % 2 else [0.0, -0.0, 0.0, -0.0, 2.5, -2.5]

    def items():
        r = random.Random(seed)
        if seed % 2:
            yield -0.0  # a -0.0 start stays -0.0 until a 0.0 arrives
        for _ in range(r.choice([3, 200])):
            pick = r.randrange(6)
            c = r.choice(pool)
            if pick == 0:
                yield c
            elif pick == 1:
                yield -(r.choice(xs) * r.choice(xs)) * c  # offset -0.0 or 0.0
            elif pick == 2:
                yield xs[0] - xs[0] + c
            else:
                yield c * r.choice(xs) * r.choice(xs)

    for make in (lambda: zm.PyExpression(env), lambda: -zm.PyExpression(env)):  # 0.0, -0.0
        got = zm.quicksum(items(), make())
        want = one_by_one(make(), items())
        assert snapshot(got) == snapshot(want)
    # A fresh item of another environment ends the sum there: the items before it stay.
    w = zm.PyVariable("w", V.Binary, env=zm.PyEnvironment())
    n = rng.randrange(1, 5)
    makers = [lambda k=k: 2.0 * xs[k] * xs[k + 1] for k in range(n)]
    makers += [lambda: 2.0 * w * w, lambda: 4.0 * xs[2] * xs[3]]
    start = zm.PyExpression(env)
    with pytest.raises(zm.PyDifferentEnvsError):
        zm.quicksum((make() for make in makers), start)
    assert snapshot(start) == snapshot(one_by_one(zm.PyExpression(env),
                                                  (make() for make in makers[:n])))


class Lazy:
    """A proxy whose `_expr` is the sum of `parts`, made when looked up: lookups are counted."""

    lookups = 0

    def __init__(self, parts):
        self.parts = parts

    @property
    def _expr(self):
        Lazy.lookups += 1
        return zm.quicksum(self.parts)


@pytest.mark.parametrize("with_start", [False, True])
def test_nested_proxies_are_looked_up_once_per_item(env, with_start):
    """Inferring the start and adding must not look an item up twice: nested, the lookups
    would double with every level."""
    x = zm.PyVariable("x", V.Binary, env=env)
    item = x
    for _ in range(16):
        item = Lazy([item, 1])
    Lazy.lookups = 0
    total = zm.quicksum([item], start=x + 0 if with_start else None)
    assert Lazy.lookups == 16
    assert str(total) == ("2 x + 16" if with_start else "x + 16")


def build_fresh(parts):
    return zm.quicksum(parts)  # the one line that makes the values of `Fresh`


class Fresh:
    """A proxy whose `_expr` is a new expression that nothing else holds. Each lookup counts,
    and notes how many memory blocks the values of earlier lookups still hold."""

    lookups = 0
    held = []
    line = tracemalloc.Filter(True, build_fresh.__code__.co_filename,
                              build_fresh.__code__.co_firstlineno + 1)

    def __init__(self, parts):
        self.parts = parts

    @property
    def _expr(self):
        Fresh.lookups += 1
        if tracemalloc.is_tracing():
            Fresh.held.append(len(tracemalloc.take_snapshot().filter_traces([Fresh.line]).traces))
        return build_fresh(self.parts)


@pytest.mark.parametrize("mode", ["inferred", "start", "active"])
def test_fresh_values_are_looked_up_once_and_not_kept(env, mode):
    """A value that only its lookup holds is released before the next item is looked up, as
    with a start, also where the start is inferred from the items. PyExpression takes no weak
    references and cannot be subclassed, so its release is told by tracemalloc: the blocks
    allocated by the line that builds the values (the objects; their terms are C++ memory that
    tracemalloc does not see, released with the objects that alone hold them)."""
    x = zm.PyVariable("x", V.Real, env=env)
    y = zm.PyVariable("y", V.Real, env=env)
    parts = [x, 2.0 * y, 1]
    build_fresh(parts)  # what a first call from a line allocates for good is allocated now
    items = [Fresh(parts) for _ in range(300)]
    Fresh.lookups, Fresh.held = 0, []
    tracemalloc.start()
    try:
        if mode == "active":
            with env:
                total = zm.quicksum(items)
        else:
            total = zm.quicksum(items, zm.PyExpression(env) if mode == "start" else None)
    finally:
        tracemalloc.stop()
    assert Fresh.lookups == 300
    assert Fresh.held == [0] * 300
    assert str(total) == "300 x + 600 y + 300" and total.environment == env


def test_fresh_values_keep_the_environment_and_error_order(env):
    x = zm.PyVariable("x", V.Binary, env=env)
    w = zm.PyVariable("w", V.Real, env=zm.PyEnvironment())

    class Boom:
        def __float__(self):
            raise AssertionError("an earlier item's environment ends the sum first")

    assert str(zm.quicksum([Fresh([2.0 * x]), Fresh([x, 1]), Fresh([x])])) == "4 x + 1"
    with pytest.raises(zm.PyDifferentEnvsError):  # started in x's environment
        zm.quicksum([Fresh([w]), Boom(), x])
    with pytest.raises(zm.PyDifferentEnvsError):  # started in w's environment
        zm.quicksum([x, Fresh([w])])
    # Every lookup comes before the adding, and its errors before any environment's.
    with pytest.raises(TypeError, match="cannot be converted to 'PyExpression'"):
        zm.quicksum([Fresh([w]), Carrier(_expr=1), x])
