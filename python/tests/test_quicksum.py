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
