"""Arguments are converted in their declared order: the first refused one is the one named,
and an argument is only looked at once every earlier one was accepted."""

import pytest

import zelk_model._zm as zm


@pytest.fixture
def x():
    env = zm.PyEnvironment()
    return zm.PyVariable("x", zm.PyVtype.Binary, env=env)


CASES = [
    # (callable, arguments given, the parameter the error names)
    (zm.PyConstraint, lambda x: ("a", "b", 1), "lhs"),
    (zm.PyConstraint, lambda x: (x, "b", 1), "rhs"),
    (zm.PyConstraint, lambda x: (x, 1.0, 1), "cmp"),
    (zm.PyModelSpecs, lambda x: (1, 1, 1, 1, 1, 1), "sense"),
    (zm.PyModelSpecs, lambda x: (None, None, None, None, None, "x"), "max_num_variables"),
    (zm.PyVariable, lambda x: (1, 2), "name"),
    (zm.PyVariable, lambda x: ("y", 2), "vtype"),
    (zm.PySolution.from_random, lambda x: ("n", "s", None, None, None), "n_samples"),
    (zm.PySolution.from_random, lambda x: (1, "s", None, None, None), "seed"),
]


@pytest.mark.parametrize(("fn", "args", "param"), CASES)
def test_the_first_refused_argument_is_named(x, fn, args, param):
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        fn(*args(x))


def test_a_keyword_argument_keeps_its_declared_place(x):
    # Passed first by keyword, `env` is still converted after `vtype`.
    with pytest.raises(TypeError, match="^argument 'vtype': "):
        zm.PyVariable(env=3, name="y", vtype=2)
    with pytest.raises(TypeError, match="^argument 'env': expected PyEnvironment or None"):
        zm.PyVariable(env=3, name="y", vtype=zm.PyVtype.Binary)
