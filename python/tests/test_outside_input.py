"""Input from outside, as a blob or as text: a name a blob holds is written only into a file
that reads back as itself, and every refusal shows what it quotes bounded and without a
character that a terminal acts on or hides."""

import asyncio
import collections
import concurrent.futures
import functools
import gc
import math
import operator
import os
import pathlib
import re
import subprocess
import sys
import threading
import unicodedata
import warnings
import weakref

import pytest

import zelk_model._zm as zm

A = zm.PyActionType
V = zm.PyVtype
S = zm.PySense


def decoded_with_name(name, vtype=V.Real):
    """A model over y (as `name`, which a blob takes as it stands) and z, objective 2 y + z,
    constraint c1: y + z <= 3: written with a placeholder of as many bytes, edited in the
    blob."""
    size = len(name.encode())
    placeholder = "Q" + "q" * (size - 1)
    m = zm.PyModel("t", S.Min, None)
    y = m.add_variable(placeholder, vtype)
    z = m.add_variable("z", V.Real)
    m.objective = 2 * y + z
    m.add_constraint(y + z <= 3, "c1")
    blob = m.encode(compress=False)
    assert blob.count(placeholder.encode()) == 1
    return zm.PyModel.decode(blob.replace(placeholder.encode(), name.encode()))


def shows_nothing_hidden(text):
    return not any(
        (ord(c) < 0x20 and c not in "\t\n") or 0x7F <= ord(c) <= 0x9F
        or unicodedata.category(c) == "Cf"
        for c in text
    )


# name, and for the MPS and the LP writer: the refusal's reason, or None when the text reads
# back as the model written.
BLOB_NAMES = [
    ("y OBJ 70", "white space", "other than a letter"),  # would read as the objective 70 y
    ("y c1 5", "white space", "other than a letter"),  # would read as a coefficient of c1
    ("y\tOBJ\t70", "white space", "other than a letter"),
    ("1x", "does not start with a letter", "does not start with a letter"),
    ("x-y", "other than a letter", "other than a letter"),
    ("\u00e9t\u00e9", "does not start with a letter", "does not start with a letter"),
    ("x\x1b[31m", "white space or a control", "other than a letter"),
    ("x\u202ey", "other than a letter", "other than a letter"),
    ("x(1,2)", None, "other than a letter"),
    ("End", None, "an LP keyword"),
    ("yy", None, None),
]


@pytest.mark.parametrize("name, mps, lp", BLOB_NAMES)
def test_a_name_from_a_blob_is_refused_or_reads_back_as_itself(name, mps, lp):
    m = decoded_with_name(name)
    for T, fault in ((zm.PyMpsTranslator, mps), (zm.PyLpTranslator, lp)):
        if fault is None:
            back = T.to_zm(T.from_zm(m))
            assert sorted(v.name for v in back.environment.variables()) == sorted([name, "z"])
            assert str(back.objective) in (f"2 {name} + z", f"z + 2 {name}")
            continue
        with pytest.raises(zm.PyTranslationError) as refused:
            T.from_zm(m)
        message = str(refused.value)
        assert "cannot carry the variable name '" in message and fault in message, message
        assert shows_nothing_hidden(message), message


def duplicate_names_blob(name):
    size = len(name.encode())
    m = zm.PyModel("t", S.Min, None)
    a = m.add_variable("A" + "a" * (size - 1), V.Real)
    b = m.add_variable("B" + "b" * (size - 1), V.Real)
    m.objective = a + b
    blob = m.encode(compress=False)
    return blob.replace(a.name.encode(), name.encode()).replace(b.name.encode(), name.encode())


def mps_with_column(name):
    return f"NAME t\nROWS\n N obj\nCOLUMNS\n {name} obj 1\nENDATA"


LONG = "-" * 100_000
# Where a refusal comes from, and how to make it quote `text`.
SOURCES = {
    "LP reader": lambda text: zm.PyLpTranslator.to_zm(
        f"Min\n x\nSubject To\n c: x + q{text}q\nEnd"),
    "MPS reader": lambda text: zm.PyMpsTranslator.to_zm(
        f"{text}NAME t\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA"),
    "MPS writer": lambda text: zm.PyMpsTranslator.from_zm(decoded_with_name(f"q{text}q")),
    "core failure passed on": lambda text: zm.PyMpsTranslator.to_zm(mps_with_column(f"q{text}q")),
    "decoder": lambda text: zm.PyModel.decode(duplicate_names_blob(f"q{text}q")),
}
# What the input holds, and how a refusal shows it.
HELD = [
    ("\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"),
    ("\x7f\x9b", "\\u{7f}\\u{9b}"),
    ("\ufeff\u200b\u202e", "\\u{feff}\\u{200b}\\u{202e}"),
]


@pytest.mark.parametrize("source", SOURCES)
def test_refusals_of_outside_input_show_quotes_escaped_and_bounded(source):
    refuse = SOURCES[source]
    for held, shown in HELD:
        with pytest.raises(zm.PyZelkModelError) as refused:
            refuse(held)
        message = str(refused.value)
        assert shows_nothing_hidden(message), message
        if source == "MPS reader":  # the line quoted starts at the mark
            assert f"{shown}NAME t" in message, message
        else:
            assert f"q{shown}q" in message, message
    with pytest.raises(zm.PyZelkModelError) as refused:
        refuse(LONG)
    message = str(refused.value)
    assert " more bytes cut)" in message and len(message) < 600, message[:600]
    # escapes count towards the bound, and a cut never splits one
    with pytest.raises(zm.PyZelkModelError) as refused:
        refuse("\x1b" * 10_000)
    message = str(refused.value)
    assert len(message) < 600 and shows_nothing_hidden(message), message[:600]
    assert "\\u{1b}... (" in message, message


# ---- every error text, whoever raises it ---------------------------------------------------


def lp_with_constraint(name):
    """x binary and `name`: 0.5 x <= 1, which no integer slack can meet."""
    return zm.PyLpTranslator.to_zm(
        f"Minimize\n obj: x\nSubject To\n {name}: 0.5 x <= 1\nBinary\n x\nEnd")


class Requiring(zm.PyTransformationPass):
    """A pass that requires an analysis no pass provides."""

    name = "requiring"

    def __init__(self, required):
        self.required = required

    @property
    def requires(self):
        return [self.required]

    def _run(self, model, cache):
        return model, A.DidNothing

    def _backwards(self, solution, cache):
        return solution

    run = _run
    backwards = _backwards


def api_model():
    m = zm.PyModel("t", S.Min, None)
    m.add_constraint(m.add_variable("x", V.Real) <= 1, "c1")
    return m


def constrained(name, m=None):
    """`m` (a new `api_model()` by default) with x <= 2 added under `name`."""
    m = api_model() if m is None else m
    m.add_constraint(m.get_variable("x") <= 2, name)
    return m


def added_twice(name):
    constrained(name, constrained(name))


def with_constraint_named(name):
    """A blob of a model whose constraint is named `name`, which no file carries."""
    placeholder = "Q" + "q" * (len(name.encode()) - 1)
    m = zm.PyModel("t", S.Min, None)
    m.add_constraint(m.add_variable("x", V.Real) <= 1, placeholder)
    return m.encode(compress=False).replace(placeholder.encode(), name.encode())


def refusal(make, name):
    with pytest.raises(Exception) as refused:
        make(name)
    return str(refused.value)


# Where an error text comes from, and how to make it quote `name`. (The LP reader refuses a
# control character in a name before any pass runs.)
QUOTING = {
    "le-to-eq pass on an LP file": lambda name: zm.PyPassManager(
        [zm.PyToUnconstrainedBinaryPipeline.create(10.0)]).run(lp_with_constraint(name)),
    "integer-to-binary pass on a blob": lambda name: zm.PyIntegerToBinaryPass().run(
        decoded_with_name(name, V.Integer), zm.PyAnalysisCache()),
    "binary-spin pass on a blob": lambda name: zm.PyBinarySpinPass(V.Spin, None).run(
        decoded_with_name(name, V.Binary), zm.PyAnalysisCache()),
    "a pass's requirement": lambda name: zm.PyPassManager([Requiring(name)]).run(api_model()),
    "add_variable": lambda name: api_model().add_variable(name),
    "a constraint added twice": added_twice,
    "a missing constraint key": lambda name: api_model().constraints.get(name),
    "a missing variable": lambda name: api_model().get_variable(name),
    "an unexpected keyword argument": lambda name: zm.PyModel("t", S.Min, None, **{name: 1}),
}
# A name, how a refusal shows it, and the unit that a long name repeats.
QUOTED_NAMES = [
    ("q\x1b]0;pw\x07", "q\\u{1b}]0;pw\\u{7}", None),
    ("q\x1b[2J", "q\\u{1b}[2J", None),
    ("a\x00b", "a\\u{0}b", None),
    ("q\u202e", "q\\u{202e}", None),
    ("q\ufeff", "q\\u{feff}", None),
    ("q" + "\u202e" * 40_000, "q" + "\\u{202e}" * 20, "\\u{202e}"),
    ("q" + "\x1b" * 100_000, "q" + "\\u{1b}" * 20, "\\u{1b}"),
    ("q" + "-" * 50_000, "q" + "-" * 150, "-"),
]


def longest_run(text, unit):
    most = run = 0
    at = 0
    while at < len(text):
        if text.startswith(unit, at):
            run += 1
            most = max(most, run)
            at += len(unit)
        else:
            run = 0
            at += 1
    return most


@pytest.mark.parametrize("source", QUOTING)
def test_every_error_text_quotes_its_input_escaped_and_bounded(source):
    for name, shown, unit in QUOTED_NAMES:
        message = refusal(QUOTING[source], name)
        assert shown in message, message[:600]
        assert shows_nothing_hidden(message), message[:600]
        assert len(message.encode()) <= 2048, message[:600]
        if unit is None:
            continue
        assert " more bytes cut)" in message, message[:600]
        assert longest_run(message, unit) * len(unit.encode()) <= 200, message[:600]


def test_a_refusal_reads_the_same_through_the_decoder_and_the_api():
    for name, _, _ in QUOTED_NAMES:
        api = refusal(api_model().add_variable, "s_" + name)
        passed = refusal(QUOTING["binary-spin pass on a blob"], name)
        assert passed == "error in Transformation pass 'binary-spin': " + api
        invalid = "nan" + name
        decoded = refusal(zm.PyModel.decode, with_constraint_named(invalid))
        assert decoded == refusal(constrained, invalid)


def variable_added_twice(name):
    m = api_model()
    m.add_variable(name)
    m.add_variable(name)


# Where a refusal comes from, a printable name, and the text its refusal reads.
PRINTABLE = [
    (variable_added_twice, "x", "variable exists: {}"),
    (QUOTING["add_variable"], "1a",
     "variable name '{}' invalid: must start with an alphabetic character."),
    (QUOTING["a missing variable"], "nope", "variable does not exist: {}"),
    (QUOTING["a missing constraint key"], "missing", "no constraint for key: {}"),
    (QUOTING["a constraint added twice"], "c2", "duplicate constraint name: {}"),
    (QUOTING["a pass's requirement"], "max-bias",
     "compilation error: Dependency issue: Pass 'requiring' requires '{}', which is not "
     "satisfied."),
    (QUOTING["le-to-eq pass on an LP file"], "half",
     "error in Transformation pass 'le-to-eq-constraints': constraint '{}' cannot be met by an "
     "integer slack: its left side can take values that are not whole numbers (the coefficient "
     "0.5 of 'x'); scale the constraint so that its coefficients and constants are whole."),
    (QUOTING["an unexpected keyword argument"], "colour",
     "PyModel() got an unexpected keyword argument '{}'"),
]


@pytest.mark.parametrize("make, name, text", PRINTABLE)
def test_a_printable_name_of_at_most_200_bytes_is_shown_whole(make, name, text):
    assert refusal(make, name) == text.format(name)
    whole = name + "z" * (200 - len(name))
    assert refusal(make, whole) == text.format(whole)
    assert refusal(make, whole + "z") == text.format(whole + "... (1 more byte cut)")


# ---- texts that left the binding another way ---------------------------------------------


def escaped(text):
    """`text` with what the rule escapes escaped, and nothing cut."""
    return "".join(
        "\\r" if c == "\r"
        else f"\\u{{{ord(c):x}}}" if (ord(c) < 0x20 and c not in "\t\n") or 0x7F <= ord(c) <= 0x9F
        or unicodedata.category(c) == "Cf"
        else c
        for c in text)


def raised(call):
    try:
        call()
    except BaseException as e:  # KeyboardInterrupt and SystemExit among them
        return e
    raise AssertionError("nothing was raised")


def reads(cls, text):
    """The check that a call raised exactly `cls` with `text`, shown by the rule."""
    def check(e):
        assert type(e) is cls, repr(e)[:300]
        assert str(e) == text, str(e)[:300]
        assert shows_nothing_hidden(text) and len(text.encode()) <= 2048
    return check


def interpreters_text_escaped(cls, conversion, o):
    """The interpreter's own text for `conversion(o)`, its cut of a class name included, as
    the rule shows it."""
    return reads(cls, escaped(str(raised(lambda: conversion(o)))))


def loud(fatal):
    """A callback that raises an exception whose text cannot be read: reading it raises
    `fatal`."""
    class Loud(Exception):
        def __str__(self):
            raise fatal

    def callback(*args):
        raise Loud()
    return callback


def fatal_from_a_pass(fatal):
    class Pass(zm.PyTransformationPass):
        name = "p"
        requires = []
        invalidates = []

        def run(self, model, cache):
            pass

        def backwards(self, solution, cache):
            pass

        _run = loud(fatal)

    return lambda: zm.PyPassManager([Pass()]).run(api_model())


def fatal_from_a_filter(fatal):
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    solution = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, S.Min, env,
                             None)
    return lambda: solution.filter(loud(fatal))


def if_else(condition, then=()):
    return zm.PyIfElsePass([], condition, zm.PyPipeline(list(then)), zm.PyPipeline([]))


def fatal_from_a_condition(fatal):
    return lambda: zm.PyPassManager([if_else(loud(fatal))]).run(api_model())


def is_itself(fatal):
    def check(e):
        assert e is fatal
    return check


class RaisesOnFloat:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


def raising(error):
    def f(*args):
        raise error
    return f


def a_filter_raising(error):
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    solution = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, S.Min, env,
                             None)
    return lambda: solution.filter(raising(error))


def counts_every_byte_gone(cls, unit, given):
    """The check that a call raised `cls` with a text cut once, whose note counts the bytes of
    the `given` run of `unit` that it does not show."""
    def check(e):
        assert type(e) is cls, repr(e)[:300]
        text = str(e)
        shown = text.count(unit)
        assert len(text.encode()) <= 2048 and shown < given
        assert text.endswith(f"{unit}... ({given - shown} more bytes cut)"), text[-100:]
    return check


def bypasses():
    cases = []
    for fatal in (KeyboardInterrupt("stop"), SystemExit(3)):
        kind = type(fatal).__name__
        for where, make in (("a pass's run", fatal_from_a_pass),
                            ("a filter predicate", fatal_from_a_filter),
                            ("an if-else condition", fatal_from_a_condition)):
            cases.append((f"{kind} reading the text of an exception from {where}", make(fatal),
                          is_itself(fatal)))
    arg = "argument 'val': "
    cases.append(("a text of the binding that fits 2,048 bytes whole",
                  lambda: zm.PyExpression.const(RaisesOnFloat(TypeError("w" * (2048 - len(arg)))),
                                                zm.PyEnvironment()),
                  reads(TypeError, arg + "w" * (2048 - len(arg)))))
    words = "error during computation: ValueError: "
    cases.append(("a text of a library error that fits 2,048 bytes whole",
                  a_filter_raising(ValueError("w" * (2048 - len(words)))),
                  reads(zm.PyComputationError, words + "w" * (2048 - len(words)))))
    inner = if_else(raising(ValueError("v" * 5000)))
    cases.append(("a cut text carried inside another",
                  lambda: zm.PyPassManager([if_else(lambda cache: True, [inner])]).run(api_model()),
                  counts_every_byte_gone(zm.PyIfElsePassError, "v", 5000)))
    return cases


BYPASSES = bypasses()


@pytest.mark.parametrize("label, call, check", BYPASSES, ids=[c[0] for c in BYPASSES])
def test_texts_that_went_round_the_rule_go_through_it(label, call, check):
    check(raised(call))


# ---- the refusals of a caller's object, and a caller's own exception ---------------------


def named(name, **members):
    """An object of a new class named `name` with `members`."""
    return type(name, (), members)()


def returning(o):
    return lambda self, *args: o


def power(o):
    return api_model().get_variable("x") ** o


def const(o):
    return zm.PyExpression.const(o, zm.PyEnvironment())


def sample_item(o):
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    return zm.PySolution.from_random(1, 1, env, None, None)[0].sample[o]


def unequal(o):
    return api_model().get_variable("x") != o


def raised_by_float(error):
    return named("F", __float__=raising(error))


def str_refused(name):
    """A metadata value, a TypeError whose argument's `__str__` returns an object of a class
    named `name`: the module reads its text, and reports the refusal as unraisable."""
    error = TypeError(named("A", __str__=returning(named(name))))
    return error, shown_in_metadata, lambda o: str(error), ""


def shown_in_metadata(value):
    """Raises what showing a metadata entry of `value` reported as unraisable."""
    raise reported(metadata_holding(value))


# The interpreter cuts a class name in a refusal at 200, 100 or 50 bytes, by the refusal:
# names that split a character at each cut are among these.
CLASS_NAMES = [
    "Q\x1b]0;title\x07",
    "Q\u202eevil",
    "Q" + "\x1b" * 300,
    "Q" + "\u202e" * 5000,
    "\x1b" + "q" * 198 + "\u4e2d",
    "\x1b" + "q" * 97 + "\U0001f600",
    "\x1b" + "q" * 48 + "\u00e9\u202e",
]

# How the module refuses an object whose class (or the class of what its method returned) is
# named `name`: (the object, the module's call, the interpreter's own conversion that words
# the same refusal, what the module's text puts before that wording).
REFUSALS = {
    "not iterable": lambda name: (named(name), zm.quicksum, iter, ""),
    "__iter__ set to None": lambda name: (named(name, __iter__=None), zm.quicksum, iter, ""),
    "__iter__ returning no iterator":
        lambda name: (named("I", __iter__=returning(named(name))), zm.quicksum, iter, ""),
    "no integer": lambda name: (named(name), power, operator.index, ""),
    "__index__ returning no int":
        lambda name: (named("I", __index__=returning(named(name))), power, operator.index, ""),
    "__index__ returning an int of a subclass (a warning raised as an error)":
        lambda name: (named("I", __index__=returning(type(name, (int,), {})(2))), power,
                      operator.index, ""),
    "no real number": lambda name: (named(name), const, math.sqrt, "argument 'val': "),
    "__float__ returning no float":
        lambda name: (named(name, __float__=returning(named(name))), const, math.sqrt,
                      "argument 'val': "),
    "__float__ returning a float of a subclass (a warning raised as an error)":
        lambda name: (named(name, __float__=returning(type(name, (float,), {})(2.0))), const,
                      math.sqrt, ""),
    "no attribute _v": lambda name: (named(name), sample_item, lambda o: o._v, ""),
    "an unset slot _v": lambda name: (named(name, __slots__=("_v",)), sample_item,
                                      lambda o: o._v, ""),
    "__bool__ returning no bool of what __eq__ returned":
        lambda name: (named("E", __eq__=returning(named("B", __bool__=returning(named(name)))),
                            __hash__=None), unequal, lambda o: bool(o == 0), ""),
    "__str__ returning no str of an exception's argument": lambda name: str_refused(name),
    # Refused by the interpreter deeper inside a slot, shown by the rule as the call leaves.
    "__len__ returning no int behind a truth test":
        lambda name: (named("E", __eq__=returning(named("B", __len__=returning(named(name)))),
                            __hash__=None), unequal, lambda o: bool(o == 0), ""),
    "__iter__ set to no callable":
        lambda name: (named("I", __iter__=named(name)), zm.quicksum, iter, ""),
    "__index__ set to no callable":
        lambda name: (named("I", __index__=named(name)), power, operator.index, ""),
}


def shown_as(text, shown):
    """Whether `shown` is `text` as the rule shows it: escaped, and cut within 2 KiB with a
    note when it is longer."""
    whole = escaped(text)
    if len(whole.encode()) <= 2048:
        return shown == whole
    head, _, note = shown.rpartition("... (")
    return (whole.startswith(head) and note.endswith(" more bytes cut)")
            and len(shown.encode()) <= 2048)


@pytest.mark.parametrize("refusal", REFUSALS)
def test_the_module_words_the_refusal_of_a_callers_class_escaped(refusal):
    """The interpreter's wording, its cut of a class name included, shown by the rule."""
    for name in CLASS_NAMES:
        o, call, conversion, before = REFUSALS[refusal](name)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            expected = raised(lambda: conversion(o))
            got = raised(lambda: call(o))
        assert type(got) is type(expected), repr(got)[:300]
        text = str(got)
        assert text.startswith(before) and shown_as(str(expected), text[len(before):]), text[:300]
        assert shows_nothing_hidden(text), text[:300]


def test_a_warning_naming_a_callers_class_is_escaped():
    for name in CLASS_NAMES:
        o = named("I", __index__=returning(type(name, (int,), {})(2)))
        with warnings.catch_warnings(record=True) as expected:
            warnings.simplefilter("always")
            operator.index(o)
        with warnings.catch_warnings(record=True) as got:
            warnings.simplefilter("always")
            power(o)
        assert [w.category for w in got] == [DeprecationWarning]
        assert str(got[0].message) == escaped(str(expected[0].message))


def a_pass_reading(attribute, error):
    """A pass whose `attribute` raises `error` when the module reads it."""
    members = {"name": "p", "requires": [], "run": lambda self, model, cache: None,
               "_run": lambda self, model, cache: 1, attribute: property(raising(error))}
    return lambda: zm.PyPassManager([type("P", (zm.PyAnalysisPass,), members)()]).run(api_model())


def drawing(error):
    yield api_model().get_variable("x")
    raise error


def reported(call):
    """The exception that `sys.unraisablehook` was given while `call` ran."""
    seen = []
    hook, sys.unraisablehook = sys.unraisablehook, seen.append
    try:
        call()
    finally:
        sys.unraisablehook = hook
    return seen[0].exc_value


def metadata_holding(value):
    m = api_model()
    m._metadata["k"] = value
    return lambda: str(m._metadata)


def metadata_shown(error):
    return metadata_holding(named("M", __str__=raising(error)))


# Where the caller's own code raises inside a call that passes its exception on: what arrives.
OWN = {
    "a generator given to quicksum": lambda e: raised(lambda: zm.quicksum(drawing(e))),
    "__iter__": lambda e: raised(lambda: zm.quicksum(named("I", __iter__=raising(e)))),
    "__index__ of an exponent": lambda e: raised(lambda: power(named("I", __index__=raising(e)))),
    "__float__ of an argument": lambda e: raised(lambda: const(raised_by_float(e))),
    "a property _v read as a variable":
        lambda e: raised(lambda: sample_item(named("C", _v=property(raising(e))))),
    "__eq__ of the other operand of !=":
        lambda e: raised(lambda: unequal(named("E", __eq__=raising(e), __hash__=None))),
    "__fspath__ of a path": lambda e: raised(lambda: zm.PyLpTranslator.from_zm(
        api_model(), named("P", __fspath__=raising(e)))),
    "a Python pass's name": lambda e: raised(a_pass_reading("name", e)),
    "a Python pass's requires": lambda e: raised(a_pass_reading("requires", e)),
    "__str__ of a metadata value, reported as unraisable": lambda e: reported(metadata_shown(e)),
}


def spent():
    """A generator that has finished: its `throw` raises what it is given from C, with no
    frame of Python code on the way."""
    done = (i for i in ())
    list(done)
    return done


def future_failed_with(error):
    loop = asyncio.new_event_loop()
    future = loop.create_future()
    future.set_exception(error)
    loop.close()
    return future


class OwnTypeError(TypeError):
    pass


def hooked(hook, error):
    return named("H", **{hook: raising(error)})


# The argument conversions that run a hook of the caller's object, with the parameter they
# name when they wrap a TypeError.
CONVERSIONS = {
    "__float__": (lambda o: const(o), "val"),
    "__index__": (lambda o: zm.PySolution.from_random(o, 1, zm.PyEnvironment(), None, None),
                  "n_samples"),
    "__fspath__": (lambda o: zm.PyLpTranslator.from_zm(api_model(), o), "filepath"),
}

OWN.update({
    "a spent generator's throw, through C, to quicksum": lambda e: raised(
        lambda: zm.quicksum(iter(functools.partial(spent().throw, e), None))),
    "a failed future's result, through C, to quicksum": lambda e: raised(
        lambda: zm.quicksum(iter(future_failed_with(e).result, None))),
})
for _hook, (_convert, _) in CONVERSIONS.items():
    OWN[f"{_hook} raising a subclass of TypeError"] = (
        lambda e, hook=_hook, convert=_convert: raised(lambda: convert(hooked(hook, e))))


@pytest.mark.parametrize("text", ["bad \x1b[2J\r\nvalue", "w" * 3000],
                         ids=["a control character", "over 2 KiB"])
@pytest.mark.parametrize("way", OWN)
def test_a_callers_own_exception_reaches_the_caller_as_itself(way, text):
    error = (OwnTypeError if "subclass of TypeError" in way else ValueError)(text)
    error.add_note("hint")
    error.row = 3
    arrived = OWN[way](error)
    assert arrived is error
    assert (str(arrived), arrived.__notes__, arrived.row) == (text, ["hint"], 3)


def test_an_exception_that_holds_itself_is_read_within_the_recursion_limit():
    """The text of a callback's exception whose argument is that exception, or a long chain
    of them, ends in the interpreter's RecursionError instead of overflowing the stack."""
    looped = ValueError()
    looped.args = (looped,)
    chained = ValueError("end")
    for _ in range(100_000):
        chained = ValueError(chained)
    for error in (looped, chained):
        got = raised(a_filter_raising(error))
        assert isinstance(got, (RecursionError, zm.PyZelkModelError)), repr(got)[:300]


class PassOf:
    """Passes written in Python whose `_run` or `_backwards` raises `error`."""

    @staticmethod
    def transformation(error, where="_run"):
        def run(self, model, cache):
            return (model, A.DidTransform)
        members = {"name": "t", "requires": [], "invalidates": [], "run": run,
                   "backwards": run, "_run": run, "_backwards": run, where: raising(error)}
        return type("T", (zm.PyTransformationPass,), members)()

    @staticmethod
    def analysis(error):
        members = {"name": "a", "requires": [], "run": raising(error), "_run": raising(error)}
        return type("An", (zm.PyAnalysisPass,), members)()

    @staticmethod
    def meta(error):
        members = {"name": "m", "requires": [], "run": raising(error), "_run": raising(error)}
        return type("Me", (zm.PyMetaAnalysisPass,), members)()


def backwards_through(step):
    model = zm.PyModel("b", S.Min, None)
    model.add_variable("x", V.Binary)
    manager = zm.PyPassManager([step])
    ir = manager.run(model)
    samples = zm.PySolution.from_random(1, 1, None, ir.model, None)
    return manager.backwards(samples, ir)


class Holding:
    """A pass result whose `model` raises `error` when read."""

    def __init__(self, error):
        self.error = error

    @property
    def model(self):
        raise self.error


def returning_outcome(error):
    step = PassOf.transformation(ValueError("unused"))
    type(step)._run = lambda self, model, cache: Holding(error)
    return step


def after_a_refused_call(error):
    """A `__float__` that first calls the module, which refuses, then raises `error`."""
    def convert(self):
        try:
            zm.quicksum(5)
        except TypeError:
            pass
        raise error
    return named("N", __float__=convert)


# Where the module wraps a caller's exception in an error of its own: (the call given the
# caller's exception, the class of the module's error, what its text starts with).
WRAPPED = {
    **{f"{hook} raising a TypeError itself": (
        lambda e, hook=hook, convert=convert: convert(hooked(hook, e)), TypeError,
        f"argument '{param}': ") for hook, (convert, param) in CONVERSIONS.items()},
    "a filter's predicate": (lambda e: a_filter_raising(e)(), zm.PyComputationError,
                             "error during computation: ValueError: "),
    "an IfElse condition": (
        lambda e: zm.PyPassManager([if_else(raising(e))]).run(api_model()), zm.PyIfElsePassError,
        "error in IfElse pass: error during computation: ValueError: "),
    "an IfElse condition inside another's branch": (
        lambda e: zm.PyPassManager([if_else(lambda cache: True, [if_else(raising(e))])]).run(
            api_model()), zm.PyIfElsePassError, "error in IfElse pass: error in IfElse pass: "),
    "a transformation's _run": (
        lambda e: zm.PyPassManager([PassOf.transformation(e)]).run(api_model()),
        zm.PyTransformationPassError, "error in Transformation pass 't': ValueError: "),
    "a transformation's _backwards": (
        lambda e: backwards_through(PassOf.transformation(e, "_backwards")),
        zm.PyTransformationPassError, "error in Transformation pass 't': ValueError: "),
    "an analysis's _run": (lambda e: zm.PyPassManager([PassOf.analysis(e)]).run(api_model()),
                           zm.PyAnalysisPassError, "error in Analysis pass 'a': ValueError: "),
    "a meta-analysis's _run": (lambda e: zm.PyPassManager([PassOf.meta(e)]).run(api_model()),
                               zm.PyMetaAnalysisPassError,
                               "error in MetaAnalysis pass 'm': ValueError: "),
    "a union's last variant, whose hook called the module first": (
        lambda e: zm.quicksum([api_model().get_variable("x"), after_a_refused_call(e)]),
        TypeError, "failed to extract enum OpsOther "),
    "a pass result's property": (
        lambda e: zm.PyPassManager([returning_outcome(e)]).run(api_model()),
        zm.PyTransformationPassError,
        "error in Transformation pass 't': TypeError: failed to extract enum "),
}


@pytest.mark.parametrize("way", WRAPPED)
def test_a_callers_exception_wrapped_by_the_module_is_its_cause(way):
    """The module's error keeps its class and text; the caller's exception, with its notes
    and attributes, is its `__cause__`, as `raise ... from` leaves it."""
    call, cls, head = WRAPPED[way]
    error = (TypeError if "TypeError" in way else ValueError)("bad \x1b[2J\r\nvalue")
    error.add_note("hint")
    error.row = 3
    got = raised(lambda: call(error))
    assert type(got) is cls, repr(got)[:300]
    assert str(got).startswith(head) and shows_nothing_hidden(str(got)), str(got)[:300]
    assert got.__cause__ is error and got.__suppress_context__
    assert (error.__notes__, error.row) == (["hint"], 3)


def test_the_module_chains_no_cause_of_its_own_refusals():
    """A refusal the module made itself, then wrapped, chains nothing."""
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    samples = zm.PySolution.from_random(1, 1, env, None, None)
    garbage = PassOf.transformation(ValueError("unused"))
    type(garbage)._run = lambda self, model, cache: 5
    for call in (lambda: const("text"),
                 lambda: zm.PyPassManager([5]),
                 lambda: zm.PySolution.from_random("n", 1, env, None, None),
                 lambda: samples.filter(lambda view: 1),
                 lambda: zm.PyPassManager([garbage]).run(api_model())):
        got = raised(call)
        assert got.__cause__ is None, repr(got)[:300]


class Unreadable(Exception):
    """An exception whose text cannot be read."""

    def __str__(self):
        raise RuntimeError("no text")


# The kinds of exception the caller's code raises.
KINDS = {
    "ordinary": lambda: ValueError("bad \x1b[2J value"),
    "TypeError": lambda: TypeError("bad value"),
    "a subclass of TypeError": lambda: OwnTypeError("bad value"),
    "one whose __str__ raises": Unreadable,
    "KeyboardInterrupt": lambda: KeyboardInterrupt("stop"),
    "SystemExit": lambda: SystemExit(3),
}


def indexed_by(o):
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    return zm.PySolution.from_random(1, 1, env, None, None)[o]


def evaluated_at(o):
    return api_model().objective.evaluate_sample({"x": o})


def samples_at(o):
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    return zm.PySolution.from_random(1, 1, env, None, None).samples[o]


def ways():
    """{way the module calls the caller's code: (the exception that arrives when that code
    raises e, what the module does with it)}: "passes" it on, wraps a TypeError itself as a
    "conversion" does, or "wraps" it in an error of its own."""
    found = {}
    for way, arrive in OWN.items():
        if "metadata" in way or "subclass of TypeError" in way:
            continue
        found[way] = (arrive, "conversion" if "of an argument" in way or "__fspath__" in way
                      else "passes")
    for hook, (convert, _) in CONVERSIONS.items():
        found[f"{hook} of an argument's conversion"] = (
            lambda e, convert=convert, hook=hook: raised(lambda: convert(hooked(hook, e))),
            "conversion")
    for way, (call, _, _) in WRAPPED.items():
        if "TypeError itself" not in way:
            found[way] = (lambda e, call=call: raised(lambda: call(e)), "wraps")
    more = {
        "__index__ of a solution's index": (indexed_by, "__index__", "passes"),
        "__index__ of a sample's index": (sample_item, "__index__", "passes"),
        "__float__ of a sample's value": (evaluated_at, "__float__", "wraps"),
        "__index__ of a samples' index": (samples_at, "__index__", "wraps"),
        "__fspath__ of a file to read": (zm.PyLpTranslator.to_zm, "__fspath__", "wraps"),
        "__float__ of a constraint's side":
            (lambda o: zm.PyConstraint(o, 1, zm.PyComparator.Le), "__float__", "wraps"),
    }
    for way, (call, hook, how) in more.items():
        found[way] = (lambda e, call=call, hook=hook: raised(lambda: call(hooked(hook, e))), how)
    return found


WAYS = ways()


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("way", WAYS)
def test_what_the_callers_code_raised_arrives_as_itself_or_as_the_cause(way, kind):
    """Ctrl-C and an exit arrive as themselves from every way; an ordinary exception as
    itself, or as the `__cause__` of the module's error, a text that cannot be read standing
    as "<exception str() failed>"."""
    arrive, how = WAYS[way]
    error = KINDS[kind]()
    got = arrive(error)
    fatal = not isinstance(error, Exception)
    if fatal or how == "passes" or (how == "conversion" and type(error) is not TypeError):
        assert got is error, repr(got)[:300]
        return
    assert got is not error and got.__cause__ is error and got.__suppress_context__, repr(got)
    assert ("<exception str() failed>" in str(got)) == (kind == "one whose __str__ raises")


def refusing_first(times, then):
    """A `__float__` that makes `times` calls of the module, each refused and caught, then
    does `then`."""
    def convert(self):
        for _ in range(times):
            for bad in (lambda: zm.quicksum(5), lambda: const("text"),
                        lambda: zm.quicksum([api_model().get_variable("x"), "s"])):
                try:
                    bad()
                except TypeError:
                    pass
        return then()
    return named("N", __float__=convert)


@pytest.mark.parametrize("times", [1, 100])
def test_refusals_made_inside_a_hook_change_nothing_of_the_call_around_it(times):
    x = api_model().get_variable("x")
    error = ValueError("mine")
    for call in (lambda o: zm.quicksum([x, o]), lambda o: zm.PyConstraint(x, o, zm.PyComparator.Le)):
        got = raised(lambda: call(refusing_first(times, functools.partial(raising(error)))))
        assert type(got) is TypeError and got.__cause__ is error
        got = raised(lambda: call(refusing_first(times, lambda: "s")))
        assert type(got) is TypeError and got.__cause__ is None, repr(got.__cause__)


def test_a_hook_runs_once_for_the_refusal_it_causes():
    calls = []

    def convert(self):
        calls.append(1)
        raise ValueError("v")
    raised(lambda: zm.quicksum([api_model().get_variable("x"), named("F", __float__=convert)]))
    assert len(calls) == 1


class Kept:
    """An object whose end is seen through a weak reference."""


def holding_a_local(seen):
    """An operand whose `__float__` raises with a local of its frame, seen by `seen`."""
    def convert(self):
        local = Kept()  # held by the frame of the traceback
        seen.append(weakref.ref(local))
        raise ValueError("no")
    return named("F", __float__=convert)


def test_nothing_of_a_failed_call_outlives_it():
    """After a pipeline is dropped on a thread other than its own (reported from its
    deallocation) and while threads fail calls, each failure's frames go with the exceptions
    that the call raised."""
    made = []
    maker = threading.Thread(target=lambda: made.append(zm.PyPipeline([], "p")))
    maker.start()
    maker.join()
    hook, sys.unraisablehook = sys.unraisablehook, lambda unraisable: None
    try:
        made.clear()
    finally:
        sys.unraisablehook = hook
    x = api_model().get_variable("x")
    seen = []

    def fail():
        raised(lambda: zm.quicksum([x, holding_a_local(seen)]))
    threads = [threading.Thread(target=fail) for _ in range(20)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    fail()
    gc.collect()
    assert len(seen) == 21 and all(ref() is None for ref in seen)
    # An exception the module once raised, raised again by the caller's code, is the caller's.
    env = zm.PyEnvironment()
    zm.PyVariable("x", V.Binary, None, env)
    samples = zm.PySolution.from_random(1, 1, env, None, None)
    reported = raised(lambda: zm.quicksum(5))
    got = raised(lambda: samples.filter(raising(reported)))
    assert type(got) is zm.PyComputationError and got.__cause__ is reported


def test_a_hook_that_unsets_itself_before_raising_raises_its_own_exception():
    """The refusal of a special method that cannot be called is checked before the call: a
    hook that sets its name to something not callable and then raises is not taken for it."""
    for hook, convert in (("__float__", const), ("__iter__", zm.quicksum),
                          ("__index__", CONVERSIONS["__index__"][0])):
        error = OwnTypeError("own")

        def unset_then_raise(self, hook=hook, error=error):
            setattr(type(self), hook, 5)
            raise error
        o = named("H", **{hook: unset_then_raise})
        assert raised(lambda: convert(o)) is error
        # Found callable before, and changed since: the next call is refused before it runs.
        again = raised(lambda: convert(o))
        assert type(again) is TypeError and "'int' object is not callable" in str(again)
        setattr(type(o), hook, lambda self: raise_(error))
        for _ in range(3):
            assert raised(lambda: convert(o)) is error
        setattr(type(o), hook, 6)
        again = raised(lambda: convert(o))
        assert type(again) is TypeError and "'int' object is not callable" in str(again)


def raise_(error):
    raise error


class OddKey(str):
    """A key of an instance dict equal to `_v` by hash, whose comparison raises."""

    def __hash__(self):
        return hash("_v")

    def __eq__(self, other):
        raise AttributeError("raised by the caller's comparison")


def test_an_attribute_error_of_the_callers_code_is_not_worded_again():
    o = named("Holder")
    o.__dict__[OddKey("v")] = 1
    got = raised(lambda: sample_item(o))
    assert type(got) is AttributeError and str(got) == "raised by the caller's comparison"


def test_a_slot_of_another_class_is_refused_as_python_refuses_it():
    """A slot descriptor set on a class whose objects lack that slot is not read from them."""
    holder = type("A", (), {"__slots__": ("x",)})
    other = type("B", (), {"__slots__": (), "_v": holder.__dict__["x"]})
    expected = raised(lambda: other()._v)
    got = raised(lambda: sample_item(other()))
    assert (type(got), str(got)) == (type(expected), str(expected))


def test_a_method_of_a_pass_that_cannot_be_called_is_refused_in_the_modules_words():
    step = PassOf.transformation(ValueError("unused"))
    type(step)._run = named("E\x1b[2Jvil")
    got = raised(lambda: zm.PyPassManager([step]).run(api_model()))
    assert type(got) is zm.PyTransformationPassError and got.__cause__ is None
    assert str(got).endswith("TypeError: 'E\\u{1b}[2Jvil' object is not callable"), str(got)


# ---- the one door, on the built objects --------------------------------------------------


SOURCES_DIR = pathlib.Path(__file__).resolve().parents[1] / "src"

# The interpreter's calls that set an exception, report one with a text, or make an
# exception class.
SETS_AN_ERROR = re.compile(
    r"_?PyErr_(Set\w*|Format\w*|Restore|NoMemory|BadArgument|BadInternalCall|Warn\w*|"
    r"ResourceWarning|SyntaxLocation\w*|WriteUnraisable|NewException\w*|Print\w*|Display\w*)"
    r"|PyCodec_StrictErrors")
DOOR = "binding/exceptions.cpp"
# NumPy's own import helper sets its errors itself: inlined into the function where the
# binding loads NumPy, or kept as NumPy's functions by a build that does not optimise.
NUMPY_IMPORT = ("binding/numpy_bridge.cpp",
                {"zelkmodel::python::numpy::(anonymous namespace)::import_numpy_api()",
                 "PyArray_ImportNumPyAPI", "_import_array"})
# The module's exception classes, which only the door makes objects of: no code but the
# module's table of names gets them.
GETS_A_CLASS = re.compile(r"zelkmodel::python::exception_class\(.*")
TABLE = "module.cpp"


def built_objects():
    """{source under python/src: its object file} as the build tree that ZM_PACKAGE_DIR names
    holds them (CMakeFiles/<target>.dir/src/<source>.o below it): one for every source. The
    source is read from the path below ZM_PACKAGE_DIR, so the tree may sit at any path."""
    package_dir = os.environ.get("ZM_PACKAGE_DIR")
    if not package_dir:
        pytest.skip("the objects are read from the build tree that ZM_PACKAGE_DIR names")
    package = pathlib.Path(package_dir)
    objects = {}
    for o in package.rglob("*.dir/src/**/*.cpp.o"):
        below = o.relative_to(package).as_posix()
        objects[below.split(".dir/src/", 1)[1].removesuffix(".o")] = o
    sources = {p.relative_to(SOURCES_DIR).as_posix() for p in SOURCES_DIR.rglob("*.cpp")}
    assert sources <= objects.keys(), sorted(sources - objects.keys())
    return {source: objects[source] for source in sorted(sources)}


def objdump(*args):
    return subprocess.run(["objdump", "-C", *args], check=True, capture_output=True,
                          text=True).stdout


RELOCATION = re.compile(r"\sR_\w+\s+(.+?)(?:[-+]0x[0-9a-f]+)?$")


def references(obj):
    """{where: {symbol}} of an object file, demangled: where is the function whose code holds
    the reference (a clone the compiler split off counts as its function), or the section of a
    reference stored as data, such as a table of function pointers."""
    found = collections.defaultdict(set)
    where = None
    for line in objdump("-dr", "--no-show-raw-insn", str(obj)).splitlines():
        if function := re.match(r"[0-9a-f]+ <(.+)>:$", line):
            where = re.sub(r"( \[clone [^]]*\])+$", "", function[1])
        elif reference := RELOCATION.search(line):
            found[where].add(reference[1])
    section = None
    for line in objdump("-r", str(obj)).splitlines():
        if header := re.match(r"RELOCATION RECORDS FOR \[(.+)\]:", line):
            section = header[1]
        elif section and not section.startswith((".text", ".debug", ".eh_frame")):
            if reference := re.match(r"[0-9a-f]+\s+R_\w+\s+(.+?)(?:[-+]0x[0-9a-f]+)?$", line):
                found[section].add(reference[1])
    return found


def test_no_built_function_but_the_doors_sets_an_error_or_gets_an_exception_class():
    """Read from the machine code, so that a macro, an alias, a function pointer or a header
    of any name cannot hide a call: only the functions of binding/exceptions.cpp set an error
    (`raise` shows every text by the rule), and the exception classes leave it for the
    module's table of names alone."""
    objects = built_objects()
    with concurrent.futures.ThreadPoolExecutor() as pool:
        read = dict(zip(objects, pool.map(references, objects.values())))
    found = {}
    for source, refs in read.items():
        for where, symbols in refs.items():
            calls = sorted(s for s in symbols if SETS_AN_ERROR.fullmatch(s) or (
                GETS_A_CLASS.fullmatch(s) and source not in (DOOR, TABLE)))
            if calls:
                found.setdefault(source, {})[where] = calls
    door = found.pop(DOOR, {})
    assert any("PyErr_SetObject" in calls for calls in door.values()), "the door is read"
    source, functions = NUMPY_IMPORT
    for function in functions:
        found.get(source, {}).pop(function, None)
    assert {source: calls for source, calls in found.items() if calls} == {}
