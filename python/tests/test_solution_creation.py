import math
import random
import sys
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import zelk_model._zm as zm

V = zm.PyVtype
S = zm.PySense
E = zm
Sol = zm.PySolution


@pytest.fixture
def env():
    e = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, e)
    zm.PyVariable("s", V.Spin, None, e)
    return e


@pytest.fixture
def model():
    m = zm.PyModel("m", S.Max, None)
    x = m.add_variable("x")
    y = m.add_variable("y")
    m.objective = 3 * x + 2 * y
    m.add_constraint(x + y <= 1, "cap")
    return m


def from_dict(data, env=None, model=None, timing=None, counts=None, sense=None, energy=None):
    return Sol.from_dict(data, env, model, timing, counts, sense, energy)


def from_dicts(data, env=None, model=None, timing=None, counts=None, sense=None, energies=None):
    return Sol.from_dicts(data, env, model, timing, counts, sense, energies)


def from_arrays(data, variables=None, env=None, model=None, timing=None, counts=None, sense=None,
                energies=None):
    return Sol.from_arrays(data, variables, env, model, timing, counts, sense, energies)


def from_counts(data, env=None, model=None, timing=None, sense=None, bit_order="LTR",
                energies=None, var_order=None):
    return Sol.from_counts(data, env, model, timing, sense, bit_order, energies, var_order)


def from_random(n, seed=None, env=None, model=None, sense=None):
    return Sol.from_random(n, seed, env, model, sense)


def test_signatures():
    sigs = {
        "from_dict": "(data, env, model, timing, counts, sense, energy)",
        "from_dicts": "(data, env, model, timing, counts, sense, energies)",
        "from_arrays": "(data, variables, env, model, timing, counts, sense, energies)",
        "from_counts": "(data, env, model, timing, sense, bit_order, energies, var_order)",
        "from_random": "(n_samples, seed, env, model, sense)",
        "from_many": "(solutions, model)",
    }
    for name, sig in sigs.items():
        assert getattr(Sol, name).__text_signature__ == sig
        assert getattr(Sol, name).__doc__ is None
    with pytest.raises(TypeError, match="energy"):
        Sol.from_dict({}, None, None, None, None, None)


# ---- rules shared by the creation methods --------------------------------------------------

CREATORS = {
    "from_dict": lambda **kw: from_dict({"x": 1}, **kw),
    "from_dicts": lambda **kw: from_dicts([{"x": 1}], **kw),
    "from_arrays": lambda **kw: from_arrays(np.ones((1, 1)), ["x"], **kw),
    "from_counts": lambda **kw: from_counts({"1": 1}, var_order=["x"], **kw),
    "from_random": lambda **kw: from_random(1, **kw),
}


@pytest.mark.parametrize("name", CREATORS)
def test_env_sense_and_model_are_checked_first(name):
    create = CREATORS[name]
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    model = zm.PyModel("m", S.Max, None)
    model.objective = model.add_variable("x") * 2
    with pytest.raises(ValueError, match="^either `env` or `model` has to be `None`$"):
        create(env=env, model=model, sense=S.Min)
    with pytest.raises(ValueError, match="^either `sense` or `model` has to be `None`$"):
        create(model=model, sense=S.Min)
    with pytest.raises(E.PyNoActiveEnvironmentFoundError, match="no active environment found."):
        create()
    with env:
        assert create().sense == S.Min
    assert create(env=env, sense=S.Max).sense == S.Max
    assert create(model=model).sense == S.Max  # the model's sense


@pytest.mark.parametrize("name, param, bad", [
    ("from_dict", "data", [{"x": 1}]), ("from_dict", "data", {1: 1.0}),
    ("from_dict", "env", "env"), ("from_dict", "model", 1), ("from_dict", "timing", 1),
    ("from_dict", "counts", 1.5), ("from_dict", "sense", 0), ("from_dict", "energy", "e"),
    ("from_dicts", "data", "xy"), ("from_dicts", "counts", "12"),
    ("from_arrays", "data", [[1.0]]), ("from_arrays", "data", np.ones(2)),
    ("from_arrays", "data", np.ones((1, 1), dtype=np.int64)),
    ("from_arrays", "variables", "x"), ("from_arrays", "variables", [1]),
    ("from_counts", "data", ["01"]), ("from_counts", "data", {1: 1}),
    ("from_counts", "bit_order", 1), ("from_counts", "var_order", "xs"),
    ("from_counts", "var_order", [1]), ("from_random", "n_samples", 1.0),
    ("from_random", "seed", "1"),
])
def test_argument_conversion_names_the_parameter(env, name, param, bad):
    args = {
        "from_dict": dict(data={"x": 1}, env=env),
        "from_dicts": dict(data=[{"x": 1}], env=env),
        "from_arrays": dict(data=np.ones((1, 2)), variables=None, env=env),
        "from_counts": dict(data={"01": 1}, env=env, bit_order="LTR"),
        "from_random": dict(n_samples=1, seed=None, env=env),
    }[name]
    args[param] = bad
    creator = {"from_dict": from_dict, "from_dicts": from_dicts, "from_arrays": from_arrays,
               "from_counts": from_counts, "from_random": from_random}[name]
    if name == "from_random":
        args["n"] = args.pop("n_samples")
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        creator(**args)


def test_negative_counts_fail_in_the_unsigned_conversion(env):
    for call in (lambda: from_dict({"x": 1, "s": 1}, env, counts=-1),
                 lambda: from_counts({"01": -1}, env),
                 lambda: from_random(-1, env=env), lambda: from_random(1, -1, env)):
        with pytest.raises(OverflowError):
            call()


def test_model_is_read_as_a_copy_with_its_environment(model):
    sol = from_dict({"x": 1, "y": 0}, model=model)
    assert sol.variable_names == ["x", "y"] and sol.obj_values.tolist() == [3.0]
    # The environment is the model's own: a variable added to it is a column of later calls.
    model.add_variable("z")
    assert from_dict({"x": 1, "y": 0, "z": 1}, model=model).variable_names == ["x", "y", "z"]


# ---- from_dict and from_dicts --------------------------------------------------------------

def test_from_dict_one_row(env):
    timing = zm.PyTimer.start().stop()
    sol = from_dict({"s": 1.0, "x": 1.0}, env, timing=timing, counts=4, energy=-2.5)
    assert sol.variable_names == ["x", "s"]  # environment order, not key order
    assert (sol.samples.tolist(), sol.counts.tolist()) == ([[1, 1]], [4])
    assert sol.raw_energies.tolist() == [-2.5] and sol.runtime == timing
    assert sol.obj_values is None
    plain = from_dict({"x": 0.0, "s": -1.0}, env)
    assert (plain.counts.tolist(), plain.raw_energies) == ([1], None)


def test_from_dict_keys_and_values(env):
    x = zm.PyVariable("x", V.Binary, None, zm.PyEnvironment())  # another environment
    assert from_dict({x: 1.9, "s": -1.5}, env).samples.tolist() == [[1, -1]]
    with pytest.raises(E.PySampleIncompatibleVtypeError,
                       match="^sample contains incompatible variable assignments$"):
        from_dict({"x": 1, "s": 0.0}, env)
    with pytest.raises(E.PySampleUnexpectedVariableError,
                       match="^sample contains unexpected variable: y$"):
        from_dict({"x": 1, "y": 1}, env)


def test_inverted_twin_and_removed_variable_keys_are_unexpected():
    e = zm.PyEnvironment()
    x = zm.PyVariable("x", V.Binary, None, e)
    ~x
    with pytest.raises(E.PySampleUnexpectedVariableError, match="unexpected variable: ~x$"):
        from_dict({"x": 1, "~x": 0}, e)
    m = zm.PyModel("m", S.Min, None)
    a = m.add_variable("a")
    sample = {a: 1}  # hashing needs the name: the dict is made while `a` exists
    later = {a: 0}
    m.substitute(a, m.add_variable("b"))  # removes a from the model's environment
    for call in (lambda: from_dict(sample, m.environment),
                 lambda: from_dicts([sample], m.environment),
                 lambda: from_dicts([{"b": 1}, later], None, model=m),
                 lambda: from_arrays(np.ones((1, 1)), [a], m.environment)):
        with pytest.raises(E.PySampleUnexpectedVariableError, match="unexpected variable: 0$"):
            call()


def test_rows_must_name_every_variable_once(env):
    with pytest.raises(E.PySampleIncorrectLengthError, match="'s'"):
        from_dict({"x": 1}, env)
    with pytest.raises(E.PySampleIncorrectLengthError):
        from_dict({}, env)
    x = zm.PyVariable("x", V.Binary, None, zm.PyEnvironment())
    with pytest.raises(E.PySampleIncorrectLengthError, match="'x'"):
        from_dict({"x": 1, x: 1, "s": 1}, env)  # x twice, by name and by variable


# Keys that are variables of many environments share ids; past a few keys of one id, the keys
# are matched through an index of their environments' names instead of one by one.

def variables_of_new_environment(*names):
    e = zm.PyEnvironment()
    return [zm.PyVariable(name, V.Binary, None, e) for name in names]


def environment_of(names):
    e = zm.PyEnvironment()
    for name in names:
        zm.PyVariable(name, V.Binary, None, e)
    return e


def test_keys_of_many_environments(env):
    names = [f"v{k}" for k in range(40)]
    keys = [variables_of_new_environment(name)[0] for name in names]  # each of id 0
    data = {v: float(k % 2) for k, v in enumerate(keys)}
    for call in (lambda: from_dict(data, env), lambda: from_dicts([data, dict(data)], env)):
        with pytest.raises(E.PySampleUnexpectedVariableError,
                           match="^sample contains unexpected variable: v0$"):
            call()
    target = environment_of(names)
    assert from_dict(data, target).samples.tolist() == [[k % 2 for k in range(40)]]
    assert from_dicts([data, dict(data)], target).counts.tolist() == [2]


@pytest.mark.parametrize("others", [0, 20])
def test_variables_of_environments_equal_by_content_share_an_entry(others):
    lone = [variables_of_new_environment(f"v{k}")[0] for k in range(others)]
    x, _ = variables_of_new_environment("x", "y")
    y, _ = variables_of_new_environment("y", "x")  # both id 0, environments equal by content
    a, _ = variables_of_new_environment("a", "c")
    b, _ = variables_of_new_environment("b", "c")
    (c,) = variables_of_new_environment("c")  # equal to a and to b, which differ
    assert x.is_equal(y) and c.is_equal(a) and c.is_equal(b) and not a.is_equal(b)
    target = environment_of([f"v{k}" for k in range(others)] + ["x", "a", "b"])
    before = {v: 1 for v in lone}
    # y's value goes to x's entry; c's to the later of a and b
    data = {**before, x: 1, y: 0, a: 0, b: 0, c: 1}
    assert from_dict(data, target).samples.tolist() == [[1] * others + [0, 0, 1]]
    data = {**before, x: 1, y: 0, b: 0, a: 0, c: 1}
    assert from_dict(data, target).samples.tolist() == [[1] * others + [0, 1, 0]]
    assert from_dicts([data, dict(data)], target).counts.tolist() == [2]


def test_a_value_that_adds_a_variable_as_it_converts():
    envs = [zm.PyEnvironment() for _ in range(20)]
    lone = [zm.PyVariable(f"v{k}", V.Binary, None, e) for k, e in enumerate(envs)]

    class Adds:  # puts w into v0's environment, which then holds all of {w}
        def __float__(self):
            zm.PyVariable("w", V.Binary, None, envs[0])
            return 1.0

    (w,) = variables_of_new_environment("w")
    data = {**{v: 1 for v in lone[:-1]}, lone[-1]: Adds(), w: 0}
    target = environment_of(f"v{k}" for k in range(20))
    assert from_dict(data, target).samples.tolist() == [[0] + [1] * 19]


class Converting:
    """A value of a class defined in Python, so its conversion runs Python code: `act`, which
    may change environments, then the value."""

    def __init__(self, value, act=None):
        self.value, self.act = float(value), act

    def __float__(self):
        if self.act is not None:
            self.act()
        return self.value


NAMES = [f"n{k}" for k in range(80)]
VTYPES = {name: V.Integer if k % 3 == 0 else V.Binary for k, name in enumerate(NAMES)}
VALUE_CLASSES = [float, int, bool, np.float64, np.int64, Fraction, Decimal, Converting]


def changing(kind, model, names):
    """An act that adds the variables of `names` the model's environment lacks (so that it
    comes to hold another environment), or removes those it holds."""
    def act():
        held = {v.name: v for v in model.environment.variables()}
        for name in names:
            if kind == "adds" and name not in held:
                model.add_variable(name, VTYPES[name])
            elif kind == "removes" and name in held:
                model.substitute(held[name], zm.PyExpression.const(0, model.environment))
    return act


def random_sample(seed):
    """A dict whose keys are mostly variables of many environments of a few names each (of
    models, so that a value's conversion can remove variables), sharing ids; some are names.
    The values are 0 and 1 of every class, a few adding or removing a variable of some
    environment as they convert. Also the id of each variable key, read while it exists. The
    same seed gives the same case."""
    rng = random.Random(seed)
    contents, models = [], []
    for k in range(rng.randint(5, 80)):
        # Often an earlier environment's names and a few more, in another order: environments
        # then hold others, which makes variables of different names equal.
        names = rng.sample(NAMES, rng.randint(1, 4))
        if contents and rng.random() < 0.6:
            names = list(dict.fromkeys(rng.choice(contents) + names[:rng.randint(0, 2)]))
            rng.shuffle(names)
        contents.append(names)
        models.append(zm.PyModel(f"m{k}", S.Min, None))
        for name in names:
            models[-1].add_variable(name, VTYPES[name])
    data, ids, taken, keyed = {}, {}, set(), []
    for _ in range(rng.randint(1, 80)):
        if rng.random() < 0.15:
            key = rng.choice(NAMES)
            if key in taken and rng.random() < 0.8:  # a name and a variable of it, sometimes
                continue
        else:
            model = rng.choice(models)
            variables = model.environment.variables()
            key = variables[0] if rng.random() < 0.6 else rng.choice(variables)  # ids meet
            if key.name in taken:  # variables of one name are one dict key or none
                continue
            ids[id(key)] = key.id
            keyed.append(model)
        taken.add(key if isinstance(key, str) else key.name)
        value = rng.choice(VALUE_CLASSES)(rng.randint(0, 1))
        if rng.random() < 0.3:
            # Mostly on the environment of an earlier key, and so that it comes to hold
            # another environment, whose variables may be later keys.
            model = rng.choice(keyed if keyed and rng.random() < 0.7 else models)
            names = rng.choice(contents) if rng.random() < 0.7 else [rng.choice(NAMES)]
            act = changing(rng.choice(["adds", "adds", "removes"]), model, names)
            value = Converting(rng.randint(0, 1), act)
        data[key] = value
    return data, ids


def one_by_one(data):
    """The entries [key, value] a sample keeps, its keys matched one at a time: each value
    converts, then its key, if a variable, gives it to the latest earlier entry it equals
    (`is_equal`); else the key makes an entry."""
    entries = []
    for key, value in data.items():
        x = float(value)
        earlier = (e for e in reversed(entries) if not isinstance(e[0], str))
        hit = None if isinstance(key, str) else next(
            (e for e in earlier if key.is_equal(e[0])), None)
        if hit is None:
            entries.append([key, x])
        else:
            hit[1] = x
    return entries


def key_name(key, ids):
    """The name from_dict reads for a key: the id of a variable removed since the dict was
    made stands for it in its refusal."""
    if isinstance(key, str):
        return key
    try:
        return key.name
    except E.PyVariableNotExistingError:
        return str(ids[id(key)])


def outcome_of_entries(entries, ids, target):
    """What from_dict gives for these entries and a target of binary variables `target`."""
    columns = {name: [] for name in target}
    for key, x in entries:
        name = key_name(key, ids)
        if name not in columns:
            return ("PySampleUnexpectedVariableError",
                    f"sample contains unexpected variable: {name}")
        columns[name].append(x)
    for name, values in columns.items():
        if len(values) != 1:
            return ("PySampleIncorrectLengthError", f"sample incorrect length: expected a value "
                    f"of '{name}' in each of the 1 samples, found {len(values)}")
    return [[int(values[0]) for values in columns.values()]]


def outcome(call):
    try:
        return call().samples.tolist()
    except E.PyZelkModelError as error:
        return (type(error).__name__, str(error))


def test_keys_are_matched_as_one_by_one_on_random_samples():
    # Each case is made twice from its seed: once its keys are matched one by one here, which
    # names the target after the entries found (so that the samples show every entry and its
    # value), once by from_dict or from_dicts; the changes of a value's conversion take place
    # in both.
    rng = random.Random(5)
    for seed in range(300):
        data, ids = random_sample(seed)
        entries = one_by_one(data)
        # a removed variable's id names no variable
        target = list(dict.fromkeys(name for name in (key_name(k, ids) for k, _ in entries)
                                    if not name.isdigit()))
        lacking = [name for name in NAMES if name not in target]
        if lacking and rng.random() < 0.2:
            target.append(rng.choice(lacking))
        expected = outcome_of_entries(entries, ids, target)
        data, _ = random_sample(seed)
        call = from_dict if seed % 2 else lambda d, e: from_dicts([d], e)
        assert outcome(lambda: call(data, environment_of(target))) == expected, seed


def test_from_dicts_rows_counts_and_energies(env):
    assert from_dicts([{"x": 1, "s": 1}] * 2, env).counts.tolist() == [2]
    sol = from_dicts([{"x": 1, "s": 1}, {"x": 0, "s": 1}], env, counts=[2, 3],
                     energies=[1.0, 2.0])
    assert (sol.counts.tolist(), sol.raw_energies.tolist()) == ([2, 3], [1.0, 2.0])
    with pytest.raises(E.PySampleIncorrectLengthError,
                       match=r"^sample incorrect length: expected 2, is 3$"):
        from_dicts([{"x": 1, "s": 1}, {"x": 1, "s": 1, "y": 1}], env)
    with pytest.raises(ValueError, match="^counts length does not match number of samples.$"):
        from_dicts([{"x": 1, "s": 1}], env, counts=[1, 2])
    with pytest.raises(ValueError, match="^energies length does not match number of samples.$"):
        from_dicts([{"x": 1, "s": 1}], env, energies=[])


def test_from_dicts_empty_keeps_only_the_sense(model):
    timing = zm.PyTimer.start().stop()
    sol = from_dicts([], model=model, timing=timing, counts=[1, 2], energies=[0.0])
    assert (len(sol), sol.variable_names, sol.sense, sol.runtime) == (0, [], S.Max, None)
    assert sol.obj_values is None and sol.counts.tolist() == []


def test_from_dicts_evaluates_against_the_model(model):
    sol = from_dicts([{"x": 1, "y": 1}, {"x": 1, "y": 0}], model=model)
    assert sol.obj_values.tolist() == [5.0, 3.0]
    assert [r.feasible for r in sol] == [False, True]
    assert sol[0].constraints == {"cap": False}


# ---- from_arrays ---------------------------------------------------------------------------

def test_from_arrays_rows_merge_and_columns_pair(env):
    sol = from_arrays(np.array([[1.0, -1.0], [0.0, 1.0], [1.0, -1.0]]), ["x", "s"], env)
    assert (sol.samples.tolist(), sol.counts.tolist()) == ([[1, -1], [0, 1]], [2, 1])
    # any strides: a reversed, Fortran-ordered, sliced view of a larger matrix
    base = np.zeros((4, 3), order="F")
    base[:, 0], base[:, 2] = [1, -1, 1, -1], [0, 1, 0, 1]
    big = base[::-1, ::2]
    assert not big.flags.c_contiguous and not big.flags.f_contiguous
    sol = from_arrays(big, ["s", "x"], env)
    assert sol.variable_names == ["x", "s"]
    assert sol.samples.tolist() == [[1, -1], [0, 1]] and sol.counts.tolist() == [2, 2]


@pytest.mark.parametrize("data, got", [
    ([[1.0]], "got list"), (np.ones(2), "got one with one dimension"),
    (np.ones((1, 1), dtype=np.int64), "got one of int64"),
])
def test_from_arrays_names_the_array_it_expects(env, data, got):
    with pytest.raises(TypeError) as error:
        from_arrays(data, None, env)
    assert str(error.value) == (
        f"argument 'data': expected a NumPy array of float64 with two dimensions, {got}")


def test_from_arrays_with_variables_none_includes_twins():
    e = zm.PyEnvironment()
    x = zm.PyVariable("x", V.Binary, None, e)
    zm.PyVariable("y", V.Binary, None, e)
    ~x
    assert from_arrays(np.array([[0.7, 1.0]]), None, e).samples.tolist() == [[0, 1]]
    with pytest.raises(E.PySampleUnexpectedVariableError, match="variable: ~x$"):
        from_arrays(np.ones((1, 3)), None, e)


def test_from_arrays_names(env):
    other = zm.PyVariable("s", V.Spin, None, zm.PyEnvironment())
    # a variable of another environment counts by its name; surplus names are not looked at
    sol = from_arrays(np.array([[1.0, 1.0]]), ["x", other, "nowhere"], env)
    assert sol.samples.tolist() == [[1, 1]]
    with pytest.raises(E.PySampleUnexpectedVariableError, match="variable: nowhere$"):
        from_arrays(np.ones((1, 2)), ["x", "nowhere"], env)
    with pytest.raises(E.PySampleIncompatibleVtypeError):
        from_arrays(np.array([[1.0, 0.5]]), ["x", "s"], env)


def test_from_arrays_refuses_ragged_columns(env):
    with pytest.raises(E.PySampleIncorrectLengthError, match="'s'"):
        from_arrays(np.ones((2, 1)), ["x"], env)  # s would stay empty
    with pytest.raises(E.PySampleIncorrectLengthError, match="'x'"):
        from_arrays(np.ones((2, 3)), ["x", "s", "x"], env)  # x filled twice
    # a column no name pairs with would be dropped
    with pytest.raises(E.PySampleIncorrectLengthError,
                       match="^sample incorrect length: data has 3 columns, more than the 2 "
                             "variable names$"):
        from_arrays(np.ones((1, 3)), ["x", "s"], env)
    with pytest.raises(E.PySampleIncorrectLengthError, match="3 columns, more than the 2 "):
        from_arrays(np.ones((0, 3)), None, env)
    with pytest.raises(ValueError, match="^counts length does not match number of samples.$"):
        from_arrays(np.ones((2, 2)), ["x", "s"], env, counts=[1])
    with pytest.raises(ValueError, match="^energies length does not match number of samples.$"):
        from_arrays(np.ones((2, 2)), ["x", "s"], env, energies=[1.0, 2.0, 3.0])
    assert len(from_arrays(np.ones((0, 2)), ["x", "s"], env)) == 0


def test_from_arrays_model_gives_environment_and_sense_only(model):
    sol = from_arrays(np.array([[1.0, 0.0]]), None, model=model, counts=[7], energies=[1.5])
    assert (sol.sense, sol.variable_names, sol.counts.tolist()) == (S.Max, ["x", "y"], [7])
    assert sol.obj_values is None and sol.raw_energies.tolist() == [1.5]


# ---- from_counts ---------------------------------------------------------------------------

def test_from_counts_bit_orders(env):
    assert from_counts({"01": 3}, env).samples.tolist() == [[0, -1]]
    assert from_counts({"01": 3}, env, bit_order="RTL").samples.tolist() == [[1, 1]]
    sol = from_counts({"01": 3}, env, var_order=["s", "x"])
    assert (sol.variable_names, sol.samples.tolist()) == (["x", "s"], [[1, 1]])
    sol = from_counts({"01": 2, "10": 1}, env, energies=[0.5, 1.5])
    assert (sol.counts.tolist(), sol.raw_energies.tolist()) == ([2, 1], [0.5, 1.5])


def test_from_counts_failures_in_order(env):
    cases = [
        ({"01": 1}, "ltr", None, E.PyTranslationError,
         r"^translation error: `bit_order` must be 'RTL' or 'LTR'.$"),
        ({"01": 2, "011": 1}, "LTR", None, E.PySampleIncorrectLengthError,
         r"^sample incorrect length: sample at index '1' has an unexpected length$"),
        ({"0a": 1}, "LTR", None, E.PyTranslationError,
         r"^translation error: unexpected char in bitstring.$"),
        ({"01": 1}, "LTR", ["x", "y"], E.PySampleUnexpectedVariableError,
         r"^sample contains unexpected variable: y$"),
        ({"00": 1}, "LTR", ["x", "x"], E.PySampleIncorrectLengthError, "'x'"),
    ]
    for data, order, var_order, exc, text in cases:
        with pytest.raises(exc, match=text):
            from_counts(data, env, bit_order=order, var_order=var_order)
    zm.PyVariable("n", V.Integer, None, env)
    non_binary = r"^translation error: solution contains reference to non-binary or non-spin"
    with pytest.raises(E.PyTranslationError, match=non_binary):
        from_counts({"01": 1}, env, bit_order="ltr")  # the variable is reported first
    assert from_counts({"01": 1}, env, var_order=["x", "s"]).variable_names == ["x", "s"]
    twin_env = zm.PyEnvironment()
    ~zm.PyVariable("b", V.Binary, None, twin_env)
    with pytest.raises(E.PyTranslationError, match=non_binary):
        from_counts({"01": 1}, twin_env)
    with pytest.raises(ValueError, match="^energies length does not match number of samples.$"):
        from_counts({"01": 1}, env, var_order=["x", "s"], energies=[1.0, 2.0])


def test_from_counts_evaluates_even_without_rows(model):
    sol = from_counts({}, model=model)
    assert (len(sol), sol.variable_names, sol.obj_values.tolist()) == (0, ["x", "y"], [])
    sol = from_counts({"10": 4, "11": 1}, model=model)
    assert sol.obj_values.tolist() == [3.0, 5.0]
    assert sol.best()[0].counts == 4


# ---- from_random and from_many -------------------------------------------------------------

def test_from_random(env, model):
    empty = from_random(0, env=env)
    assert (len(empty), empty.variable_names) == (0, ["x", "s"])
    a, b = from_random(50, 7, env), from_random(50, 7, env)
    assert a.samples.tolist() == b.samples.tolist() and (a.counts == b.counts).all()
    assert a.runtime is not None and a.obj_values is None
    assert set(a.counts.tolist()) and a.counts.sum() == 50
    evaluated = from_random(10, 1, model=model)
    assert evaluated.sense == S.Max and len(evaluated.obj_values) == len(evaluated)
    assert evaluated.feasibility_ratio() <= 1.0
    zm.PyVariable("r", V.Real, None, env)  # unbounded above
    with pytest.raises(E.PyRandomSamplingError, match="^random sampling failed due to: "):
        from_random(1, 1, env)


def test_counts_never_wrap(env):
    top = 2**64 - 1
    for call in (lambda: from_dicts([{"x": 1, "s": 1}] * 2, env, counts=[top, 2]),
                 lambda: from_dicts([{"x": 1, "s": 1}, {"x": 0, "s": 1}], env, counts=[top, 1]),
                 lambda: from_counts({"01": top, "10": 1}, env),
                 lambda: Sol([{"x": 1, "s": 1}] * 2, [top, 2], *[None] * 7, env, None),
                 lambda: Sol.from_many([from_dict({"x": 1, "s": 1}, env, counts=top)] * 2, None)):
        with pytest.raises(E.PyComputationError,
                           match="^error during computation: the counts add up to more than "
                                 "18446744073709551615$"):
            call()
    assert from_dicts([{"x": 1, "s": 1}] * 2, env, counts=[top - 2, 2]).counts.tolist() == [top]
    with pytest.raises(OverflowError):
        from_dict({"x": 1, "s": 1}, env, counts=2**64)


def test_sizes_beyond_memory_are_memory_errors(env):
    for n in (2**61, 2**64 - 1):
        with pytest.raises(MemoryError):
            from_random(n, 1, env)
    with pytest.raises(MemoryError):
        from_random(2**61, 1, zm.PyEnvironment())


def test_from_many(env, model):
    sol = from_dicts([{"x": 1, "s": 1}, {"x": 0, "s": 1}], env, counts=[1, 2])
    merged = Sol.from_many([sol, sol], None)
    assert merged.counts.tolist() == [2, 4] and sol.counts.tolist() == [1, 2]
    assert Sol.from_many([], model) == from_dicts([], env)
    maxed = from_dicts([{"x": 1, "s": 1}], env, sense=S.Max)
    with pytest.raises(E.PyUnsupportedOperationError,
                       match="^the operation 'solutions with different sense cannot be merged.'"):
        Sol.from_many([sol, maxed], None)
    with pytest.raises(TypeError, match="^argument 'solutions': "):
        Sol.from_many([sol, "sol"], None)
    with pytest.raises(TypeError, match="^argument 'solutions': "):
        Sol.from_many("sol", None)
    with pytest.raises(TypeError, match="^argument 'model': "):
        Sol.from_many([sol], env)
    rows = from_dicts([{"x": 1, "y": 0}], model=model)
    again = Sol.from_many([rows, from_dicts([{"x": 1, "y": 1}], model=model)], model)
    assert again.obj_values.tolist() == [3.0, 5.0] and again.sense == S.Max


def test_creation_leaks_no_references(env):
    key, matrix, counts = "x", np.ones((2, 2)), {"01": 1}
    names = [key, "s"]

    def run():
        from_dict({key: 1, "s": 1}, env)
        from_arrays(matrix, names, env)
        from_counts(counts, env)
        for fail in (lambda: from_dict({key: 1}, env), lambda: from_arrays(matrix, [key], env),
                     lambda: from_counts(counts, env, bit_order="x")):
            try:
                fail()
            except Exception:
                pass

    run()
    before = [sys.getrefcount(o) for o in (key, matrix, counts, names)]
    for _ in range(50):
        run()
    assert [sys.getrefcount(o) for o in (key, matrix, counts, names)] == before
