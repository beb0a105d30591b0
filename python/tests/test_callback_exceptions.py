"""Exceptions raised in code the module calls back: pass and analysis methods, conditions,
the conversions of arguments. A BaseException that is not an Exception (Ctrl-C, sys.exit)
reaches the caller as that very object; an ordinary exception is handled as it always was."""
import signal
import subprocess
import sys

import pytest

import zelk_model._zm as zm
from child_env import child_env

A = zm.PyActionType
V = zm.PyVtype
S = zm.PySense

FATAL = [KeyboardInterrupt("stop"), SystemExit(3), GeneratorExit()]


@pytest.fixture
def env():
    return zm.PyEnvironment()


def model():
    env = zm.PyEnvironment()
    x = zm.PyVariable("x", V.Binary, None, env)
    m = zm.PyModel("m", S.Min, env)
    m.objective = 3 * x
    return m


class Raises:
    """An object whose conversions and length raise `error`; a sequence of one name else."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    def __index__(self):
        raise self.error

    def __len__(self):
        raise self.error

    def __getitem__(self, i):
        return ["a"][i]


class RaisingItems:
    """A sequence whose items raise `error`."""

    def __init__(self, error):
        self.error = error

    def __getitem__(self, i):
        raise self.error


class RaisingCarrier:
    """An object of the package's own code whose `_expr` lookup raises `error`."""

    def __init__(self, error):
        self.error = error

    @property
    def _expr(self):
        raise self.error


class RaisingHint:
    """An iterable of `items` whose length hint raises `error`."""

    def __init__(self, error, items):
        self.error, self.items = error, items

    def __iter__(self):
        return iter(self.items)

    def __length_hint__(self):
        raise self.error


def raiser(error):
    def f(*args):
        raise error
    return f


def transformation(error, where):
    class T(zm.PyTransformationPass):
        name = "t"
        requires = []
        invalidates = []

        def run(self, model, cache):
            pass

        def backwards(self, solution, cache):
            pass

        def _run(self, model, cache):
            if where == "_run":
                raise error
            return (model, A.DidTransform)

        def _backwards(self, solution, cache):
            raise error

    return T()


def analysis(error, where):
    class An(zm.PyAnalysisPass):
        def run(self, model, cache):
            pass

        @property
        def name(self):
            if where == "name":
                raise error
            return "a"

        @property
        def requires(self):
            if where == "requires":
                raise error
            return []

        def _run(self, model, cache):
            if where == "_run":
                raise error
            return RaisingItems(error) if where == "result" else 1

    return An()


def meta(error):
    class M(zm.PyMetaAnalysisPass):
        name = "m"

        def run(self, passes, cache):
            pass

        def _run(self, passes, cache):
            raise error

    return M()


def run(env, *steps):
    return zm.PyPassManager(list(steps)).run(model())


def backwards(env, error):
    pm = zm.PyPassManager([transformation(error, "_backwards")])
    ir = pm.run(model())
    solution = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, S.Min,
                             ir.model.environment, None)
    return pm.backwards(solution, ir)


def if_else(env, error):
    step = zm.PyIfElsePass([], raiser(error), zm.PyPipeline([]), zm.PyPipeline([]), "ie")
    return run(env, step)


def filtered(env, error):
    zm.PyVariable("x", V.Binary, None, env)
    solution = zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, S.Min, env,
                             None)
    return solution.filter(raiser(error))


def solution(env):
    zm.PyVariable("x", V.Binary, None, env)
    return zm.PySolution([{"x": 1}], None, None, None, None, None, None, None, S.Min, env, None)


class FloatsWithRaisingLen:
    """A sequence of one float whose length raises `error`."""

    def __init__(self, error):
        self.error = error

    def __len__(self):
        raise self.error

    def __getitem__(self, i):
        return [1.0][i]


def drawn(env, error):
    yield zm.PyVariable("x", V.Binary, None, env)
    raise error


# label, the call given the error, what an ordinary exception gives: a module error class
# (whose text carries the exception's when the last field says so), the exception itself
# (None), or no error ("ok").
CALLBACKS = [
    ("transformation _run", lambda env, e: run(env, transformation(e, "_run")),
     zm.PyTransformationPassError, True),
    ("transformation _backwards", backwards, zm.PyTransformationPassError, True),
    ("analysis _run", lambda env, e: run(env, analysis(e, "_run")), zm.PyAnalysisPassError,
     True),
    ("analysis result read as names", lambda env, e: run(env, analysis(e, "result")), "ok",
     False),
    ("meta-analysis _run", lambda env, e: run(env, meta(e)), zm.PyMetaAnalysisPassError, True),
    ("pass name", lambda env, e: run(env, analysis(e, "name")), None, False),
    ("pass requires", lambda env, e: run(env, analysis(e, "requires")), None, False),
    ("pass name in a pipeline", lambda env, e: zm.PyPipeline([analysis(e, "name")]), None,
     False),
    ("condition", if_else, zm.PyIfElsePassError, True),
    ("filter predicate", filtered, zm.PyComputationError, True),
    ("operand __float__", lambda env, e: zm.PyVariable("x", V.Binary, None, env) + Raises(e),
     TypeError, False),
    ("operand __index__ of a power",
     lambda env, e: (zm.PyVariable("x", V.Binary, None, env) + 1) ** Raises(e), TypeError,
     False),
    ("constraint side __float__", lambda env, e: zm.PyConstraint(Raises(e), 1, zm.PyComparator.Le),
     TypeError, True),
    ("bound __float__", lambda env, e: zm.PyBounds(Raises(e), None), zm.PyZelkModelError, False),
    ("quicksum item __float__",
     lambda env, e: zm.quicksum([zm.PyVariable("x", V.Binary, None, env), Raises(e)]), TypeError,
     True),
    ("quicksum iterator", lambda env, e: zm.quicksum(drawn(env, e)), None, False),
    ("quicksum item _expr lookup", lambda env, e: zm.quicksum(
        [zm.PyVariable("x", V.Binary, None, env), RaisingCarrier(e)]), TypeError, False),
    ("quicksum length hint", lambda env, e: zm.quicksum(
        RaisingHint(e, [zm.PyVariable("x", V.Binary, None, env)])), "ok", False),
    ("sample view index __index__",
     lambda env, e: solution(env)[0].sample[Raises(e)], None, False),
    ("solution column data __len__",
     lambda env, e: solution(env).add_vars(["a"], [FloatsWithRaisingLen(e)], None), "ok", False),
    ("enum == operand __index__", lambda env, e: V.Binary == Raises(e), "ok", False),
    ("action type == operand __index__", lambda env, e: A.DidNothing == Raises(e), "ok", False),
    ("sequence argument __len__", lambda env, e: zm.PyIfElsePass(
        Raises(e), raiser(e), zm.PyPipeline([]), zm.PyPipeline([])), "ok", False),
]
IDS = [c[0] for c in CALLBACKS]


@pytest.mark.parametrize("error", FATAL, ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("label, call, ordinary, carries", CALLBACKS, ids=IDS)
def test_fatal_exceptions_reach_the_caller_unchanged(env, label, call, ordinary, carries, error):
    with pytest.raises(type(error)) as raised:
        call(env, error)
    assert raised.value is error


@pytest.mark.parametrize("label, call, ordinary, carries", CALLBACKS, ids=IDS)
def test_ordinary_exceptions_are_handled_as_before(env, label, call, ordinary, carries):
    error = ValueError("boom")
    if ordinary == "ok":
        call(env, error)
    elif ordinary is None:
        with pytest.raises(ValueError) as raised:
            call(env, error)
        assert raised.value is error
    else:
        with pytest.raises(ordinary) as raised:
            call(env, error)
        assert raised.value is not error
        assert ("ValueError: boom" in str(raised.value)) == carries


def test_a_fatal_exception_inside_a_nested_call_is_not_lost_or_leaked(env):
    """A callback that calls the module itself: the inner call raises the exception, the
    callback lets it pass, and the outer call raises it too; the next call is clean. And a
    call made by a callback after the exception was raised leaves it to the outer call."""
    error = KeyboardInterrupt("inner")

    class NameCallsTheModule(zm.PyTransformationPass):
        requires = []
        invalidates = []

        @property
        def name(self):  # read again for the error text, after `_run` raised
            return zm.PyPipeline([], "t").name

        def run(self, model, cache):
            pass

        def backwards(self, solution, cache):
            pass

        def _run(self, model, cache):
            raise error

    with pytest.raises(KeyboardInterrupt) as raised:
        run(env, NameCallsTheModule())
    assert raised.value is error

    class Outer(zm.PyAnalysisPass):
        name = "outer"
        requires = []

        def run(self, model, cache):
            pass

        def _run(self, m, cache):
            return zm.PyPassManager([analysis(error, "_run")]).run(m)

    with pytest.raises(KeyboardInterrupt) as raised:
        run(env, Outer())
    assert raised.value is error
    assert run(env, analysis(error, "nowhere")).cache["a"] == 1


def test_operands_are_left_as_after_a_failed_call(env):
    x = zm.PyVariable("x", V.Binary, None, env)
    e = 2 * x + 1
    before = str(e)
    with pytest.raises(KeyboardInterrupt):
        e += Raises(KeyboardInterrupt())
    assert str(e) == before
    m = model()
    with pytest.raises(SystemExit):
        zm.PyPassManager([transformation(SystemExit(), "_run")]).run(m)
    assert (m.name, str(m.objective)) == ("m", "3 x")


@pytest.mark.parametrize("fatal", FATAL, ids=lambda e: type(e).__name__)
def test_a_fatal_exception_raised_while_an_error_is_described_reaches_the_caller(env, fatal):
    """The text of an exception raised by a conversion goes into the module's own error; when
    reading that text raises, what it raised reaches the caller."""

    class Unreadable:
        def __str__(self):
            raise fatal

    x = zm.PyVariable("x", V.Binary, None, env)
    for call in (lambda: zm.PyExpression.const(Raises(TypeError(Unreadable())), env),
                 lambda: zm.quicksum([x, Raises(TypeError(Unreadable()))])):
        with pytest.raises(type(fatal)) as raised:
            call()
        assert raised.value is fatal


FOREIGN_CHILD = r"""
import ctypes
import zelk_model._zm as zm
from child_env import child_env

# An exception of no C++ class, as another language's runtime throws one, raised through the
# unwinder from a library that `__float__` calls through ctypes.
buffer = ctypes.create_string_buffer(64)
at = (ctypes.addressof(buffer) + 15) & ~15
ctypes.c_uint64.from_address(at).value = int.from_bytes(b"FRGNLANG", "big")
unwinder = ctypes.CDLL("libgcc_s.so.1")
x = zm.PyVariable("x", zm.PyVtype.Binary, None, zm.PyEnvironment())


class Foreign:
    def __float__(self):
        unwinder._Unwind_RaiseException(ctypes.c_void_p(at))
        return 1.0


zm.quicksum([x, Foreign()])
"""


def test_a_foreign_exception_from_the_caller_s_code_aborts_with_a_report():
    """The interpreter's frames it crossed cannot be restored: the process stops, saying why,
    rather than crash later or carry on from them."""
    run = subprocess.run([sys.executable, "-P", "-c", FOREIGN_CHILD], env=child_env(),
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == -signal.SIGABRT
    assert "an exception of another language's runtime reached the module" in run.stderr
