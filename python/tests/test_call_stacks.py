"""Calls of the module on one thread that do not leave in the order they began: greenlets run
several call stacks on one thread and switch inside the caller's code. Each call finds what it
set aside and recorded, whatever ran on the thread in between, and nothing of it outlives it."""

import functools
import gc
import os
import random
import signal
import subprocess
import sys
import threading
import warnings
import weakref

import greenlet
import pytest

import zelk_model._zm as zm
from child_env import SANITIZED, child_env

V = zm.PyVtype


class Kept:
    """An object whose end is seen through a weak reference."""


def variable():
    return zm.PyVariable("x", V.Binary, None, zm.PyEnvironment())


def error(name, text=None):
    """An exception of a class of its own, whose str runs `text` first when given."""
    def str_(self):
        if text:
            text()
        return name
    return type(name, (Exception,), {"__str__": str_})(name)


def failing(error, seen, before=None):
    """An operand whose `__float__` runs `before`, then raises `error` with a local of its
    frame, both seen by `seen`."""
    class Hook:
        def __float__(self):
            if before:
                before()
            local = Kept()
            seen.extend([weakref.ref(local), weakref.ref(error)])
            raise error

    return Hook()


def run_in(g_name, calls, outcome):
    def run():
        try:
            calls()
        except Exception as e:  # noqa: BLE001 - the outcome is what is checked
            outcome[g_name] = e
    return run


def test_interleaved_calls_each_chain_their_own_exception_and_keep_nothing():
    """A's hook raises an exception whose str (read for the refusal) switches to B; B's hook
    switches back to A; A leaves first, then B."""
    x = variable()
    seen, outcome = [], {}
    a_error = error("AError", text=lambda: b.switch())
    b_error = error("BError")
    a = greenlet.greenlet(run_in("a", lambda: zm.quicksum([x, failing(a_error, seen)]), outcome))
    b = greenlet.greenlet(run_in("b", lambda: zm.quicksum([x, failing(
        b_error, seen, before=lambda: a.switch())]), outcome))
    a.switch()
    assert "a" in outcome and "b" not in outcome
    b.switch()
    assert type(outcome["a"]) is TypeError and outcome["a"].__cause__ is a_error
    assert type(outcome["b"]) is TypeError and outcome["b"].__cause__ is b_error
    del a_error, b_error, a, b
    outcome.clear()
    gc.collect()
    assert len(seen) == 4 and [ref() for ref in seen] == [None] * 4


@pytest.mark.parametrize("leaves_first", ["inner", "outer"])
def test_a_call_switched_away_from_while_its_failure_is_recorded_finds_it_again(leaves_first):
    """A's record of its hook's failure stands while the str of the exception switches to B,
    which fails a call of its own (completely, or leaving it paused) before switching back."""
    x = variable()
    seen, outcome = [], {}

    def b_calls():
        zm.quicksum([x, failing(error("BError"), seen, before=(
            (lambda: a.switch()) if leaves_first == "outer" else None))])

    def b_runs():
        outcome.pop("b", None)
        b.switch()
    b = greenlet.greenlet(run_in("b", b_calls, outcome))
    a_error = error("AError", text=b_runs)
    a = greenlet.greenlet(run_in("a", lambda: zm.quicksum([x, failing(a_error, seen)]), outcome))
    b.parent = a  # a B that finishes goes back into A's call
    a.switch()
    if not b.dead:
        b.switch()
    assert type(outcome["a"]) is TypeError and outcome["a"].__cause__ is a_error
    assert type(outcome["b"]) is TypeError and type(outcome["b"].__cause__).__name__ == "BError"
    del a_error, a, b
    outcome.clear()
    gc.collect()
    assert all(ref() is None for ref in seen)


def test_a_thread_ending_with_a_greenlet_paused_inside_a_call_harms_no_later_call():
    x = variable()
    seen = []
    parked = []

    def work():
        main = greenlet.getcurrent()
        g = greenlet.greenlet(lambda: zm.quicksum([x, failing(
            error("Parked", text=lambda: main.switch()), seen)]))
        g.switch()
        parked.append(g)  # paused inside the module's call, its failure recorded
    t = threading.Thread(target=work)
    t.start()
    t.join()
    parked.clear()
    gc.collect()
    got = None
    try:
        zm.quicksum([x, failing(error("Later"), [])])
    except TypeError as e:
        got = e
    assert type(got.__cause__).__name__ == "Later"
    assert (x * 2.0).degree() == 1


# ---- a call paused where the module runs the caller's code of its own accord ----------------
#
# H's call has a record (its length hint failed and quicksum went on) or a kept Ctrl-C (its
# length hint raised KeyboardInterrupt) when the finaliser of its iterator, run as the module
# releases it, switches away. Another call of the module, on the main greenlet, then switches
# back into H from one of the places where the module runs the caller's code unbracketed; H
# leaves, then the other call. Each must end as it would alone, and nothing of either survive.


class Hinted:
    """An iterable of `items` whose length hint raises a new exception of class `cls` (seen by
    `seen`, which holds no strong reference), and whose iterator runs `gone` in its finaliser."""

    def __init__(self, cls, items, seen, gone=None):
        self.cls, self.items, self.seen, self.gone = cls, items, seen, gone

    def __length_hint__(self):
        raise self.watched(self.cls("hint"))  # no local: the exception reaches no cycle

    def watched(self, error):
        self.seen.append(weakref.ref(error))
        return error

    def __iter__(self):
        return Walk(iter(self.items), self.gone)


class Walk:
    def __init__(self, it, gone):
        self.it, self.gone = it, gone

    def __next__(self):
        return next(self.it)

    def __del__(self):
        if self.gone:
            self.gone()


class HintError(Exception):
    pass


class Interrupt(KeyboardInterrupt):
    """Ctrl-C, of a class whose objects can be watched."""


def resume(g):
    """Switches into `g` once, on the first call."""
    def once(*_):
        if not g.dead and not once.done:
            once.done = True
            g.switch()
    once.done = False
    return once


def below_later_calls(work, levels=200):
    """Runs `work` under `levels` nested calls through C, so that a greenlet it starts runs, and
    pauses, below the stack that the test's later calls use: the address sanitizer cannot
    follow greenlet's switches, and would take what the paused frames left there for theirs."""
    if levels == 0:
        return work()
    return next(map(lambda _: below_later_calls(work, levels - 1), [None]))


def paused_holder(kind, x, seen):
    """A greenlet whose quicksum, once switched to, pauses with its state in the slots."""
    cls = HintError if kind == "record" else Interrupt
    outcome = {}
    main = greenlet.getcurrent()

    def run():
        try:
            outcome["result"] = str(zm.quicksum(Hinted(cls, [x], seen, gone=main.switch)))
        except BaseException as e:  # noqa: BLE001 - the outcome is what is checked
            outcome["raised"] = e
    h = greenlet.greenlet(run)
    below_later_calls(h.switch)
    assert not h.dead
    if kind == "record":
        return h, outcome, lambda: outcome == {"result": "x"}
    error = seen[-1]
    return h, outcome, lambda: outcome == {"raised": error()}


class Lazy:
    """A proxy whose attribute lookup runs `fetch` first, then stands for `target` by `_v`."""

    def __init__(self, target, fetch):
        self.target, self.fetch = target, fetch

    def __getattr__(self, name):
        self.fetch()
        if name == "_v":
            return self.target
        raise AttributeError(name)


class FloatLike(float):
    pass


def lookup_call(x, back, seen):
    return str(zm.quicksum(Hinted(HintError, [Lazy(x, back)], seen))), "x"


def ne_call(x, back, seen):
    class Other:
        def __eq__(self, other):
            back()
            return False
    return x != Other(), True


def warning_call(x, back, seen):
    class Half:
        def __float__(self):
            return FloatLike(0.5)
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = lambda *_: back()
        return str(zm.quicksum(Hinted(HintError, [x, Half()], seen))), "x + 0.5"


def unraisable_call(x, back, seen):
    class Bad:
        def __str__(self):
            raise ValueError("no text")
    m = zm.PyModelMetadata()
    m["a"] = Bad()
    hook, sys.unraisablehook = sys.unraisablehook, lambda _: back()
    try:
        return str(m), "{'a': '<unprintable Bad object>'}"
    finally:
        sys.unraisablehook = hook


def finaliser_call(x, back, seen):
    class Dying:
        def __float__(self):
            return 1.0

        def __del__(self):
            back()

    def items():
        yield x
        yield Dying()
    return str(zm.quicksum(items())), "x + 1"


def signal_call(x, back, seen):
    env = zm.PyEnvironment()
    xs = [zm.PyVariable(f"x{i}", V.Binary, env=env) for i in range(200000)]
    y = zm.PyVariable("y", V.Binary, env=env)
    e = zm.quicksum(v * y for v in xs)
    handled = signal.signal(signal.SIGALRM, lambda *_: back())
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        e.substitute(y, zm.quicksum(xs[:2]))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, handled)
    return back.done, True


OTHER_CALLS = {"attribute lookup": lookup_call, "__eq__ of !=": ne_call,
               "showwarning": warning_call, "unraisablehook": unraisable_call,
               "finaliser": finaliser_call, "signal handler": signal_call}


@pytest.mark.parametrize("kind", ["record", "kept"])
@pytest.mark.parametrize("place", OTHER_CALLS)
def test_a_call_paused_with_its_state_finds_it_whatever_another_call_runs(kind, place):
    x = variable()
    seen = []
    h, h_outcome, h_as_alone = paused_holder(kind, x, seen)
    back = resume(h)
    got, expected = OTHER_CALLS[place](x, back, seen)
    assert back.done and h.dead
    assert got == expected
    assert h_as_alone(), h_outcome
    del h, h_outcome, h_as_alone, back
    gc.collect()
    assert [ref() for ref in seen] == [None] * len(seen)
    # Nothing is left in the slots to be taken for a later call's own.
    with pytest.raises(TypeError) as later:
        zm.quicksum([x, failing(error("Later"), [])])
    assert type(later.value.__cause__).__name__ == "Later"


THREAD_END_CHILD = r"""
import threading
import zelk_model._zm as zm
from test_call_stacks import HintError, Hinted, error, failing, paused_holder, variable

parked = []


def park(kind):
    h, _, _ = paused_holder(kind, variable(), [])
    parked.append(h)  # never resumed: the thread ends with the state in its slots


for kind in ("record", "kept"):
    t = threading.Thread(target=park, args=(kind,))
    t.start()
    t.join()
x = variable()
try:
    zm.quicksum([x, failing(error("Later"), [])])
except TypeError as e:
    assert type(e.__cause__).__name__ == "Later", e.__cause__
assert str(zm.quicksum(Hinted(HintError, [x], []))) == "x"
print("done")
"""


def test_a_thread_ending_with_calls_paused_with_their_state_ends_cleanly():
    run = subprocess.run(
        [sys.executable, "-P", "-c", THREAD_END_CHILD],
        capture_output=True, text=True, timeout=60,
        env={**os.environ, "PYTHONPATH": ":".join(p for p in sys.path if p)},
    )
    assert (run.returncode, run.stdout, run.stderr) == (0, "done\n", "")


# ---- call stacks with no Python frame of their own ------------------------------------------
#
# A greenlet whose `run` is the module's function itself (as `gevent.spawn(zm.quicksum, ...)`
# and `greenlet.greenlet(functools.partial(zm.quicksum, ...))` make them) has no Python frame
# below the module's call. H pauses with its state in the slots, as above; O, another such
# greenlet, switches back into H from inside its own call, H finishes, then O. Each ends as it
# would alone.


def frameless_holder(kind, x, seen, levels=200):
    """A frameless greenlet whose quicksum, switched to once (`levels` below), pauses with its
    state filed, and what it must end with: its sum or its own Ctrl-C."""
    cls = HintError if kind == "record" else Interrupt
    main = greenlet.getcurrent()
    h = greenlet.greenlet(functools.partial(zm.quicksum, Hinted(cls, [x], seen, gone=main.switch)))
    below_later_calls(h.switch, levels)
    assert not h.dead
    return h, ("x" if kind == "record" else seen[-1]())


def frameless_resumer(place, own, x, h, seen):
    """The other call: a frameless quicksum whose item switches into `h` from an attribute
    lookup or from `__float__`; the hook then raises Ctrl-C when `own` is "kept"."""
    interrupt = Interrupt("own") if own == "kept" else None
    if interrupt:
        seen.append(weakref.ref(interrupt))

    def back():
        resume(h)()
        if interrupt:
            raise interrupt

    if place == "lookup":
        item = Lazy(x, back)
    else:
        class Hook:
            def __float__(self):
                back()
                return 1.0
        item = Hook()
    return greenlet.greenlet(functools.partial(zm.quicksum, [x, item])), interrupt


def outcome_of(switch):
    """What a switch brings back: a str of the result that a finished greenlet returned, or the
    exception it raised."""
    try:
        return str(switch())
    except BaseException as e:  # noqa: BLE001 - the outcome is what is checked
        return e


@pytest.mark.parametrize("own", ["plain", "kept"])
@pytest.mark.parametrize("place", ["lookup", "float"])
@pytest.mark.parametrize("kind", ["record", "kept"])
def test_frameless_calls_each_find_their_own_state(kind, place, own):
    x = variable()
    seen = []
    h, h_alone = frameless_holder(kind, x, seen)
    o, interrupt = frameless_resumer(place, own, x, h, seen)
    # O switches into H, which finishes into its parent, the main greenlet. O, paused, starts
    # between the stack of later calls and H's.
    assert outcome_of(lambda: below_later_calls(o.switch, 50)) == h_alone and h.dead
    o_alone = interrupt if interrupt else ("2 x" if place == "lookup" else "x + 1")
    assert outcome_of(o.switch) == o_alone and o.dead
    del h, o, h_alone, o_alone, interrupt
    gc.collect()
    assert [ref() for ref in seen] == [None] * len(seen)
    with pytest.raises(TypeError) as later:
        zm.quicksum([x, failing(error("Later"), [])])
    assert type(later.value.__cause__).__name__ == "Later"


@pytest.mark.parametrize("kind", ["record", "kept"])
def test_many_frameless_calls_paused_with_their_state_each_find_it(kind):
    """A thousand paused holders: a call made meanwhile still chains its own failure, and each
    holder, resumed in any order, ends as it would alone. Under the address sanitizer, which
    cannot follow greenlet's switches, a few, each paused in a place of its own."""
    x = variable()
    seen = []
    places = [200 + 30 * i for i in range(8)] if SANITIZED else [200] * 1000
    holders = [frameless_holder(kind, x, seen, levels) for levels in places]
    with pytest.raises(TypeError) as meanwhile:
        zm.quicksum([x, failing(error("Meanwhile"), [])])
    assert type(meanwhile.value.__cause__).__name__ == "Meanwhile"
    random.Random(1).shuffle(holders)  # in no order the calls began in
    for h, alone in holders:
        assert outcome_of(h.switch) == alone and h.dead
    del holders, h, alone
    gc.collect()
    assert [ref() for ref in seen] == [None] * len(seen)


# Which stacks are told apart does not depend on what `sys.modules` holds when greenlet is first
# looked for: a program or a harness may have removed greenlet's modules from it, or put others
# in their place, while its greenlets run on.
SYS_MODULES_CHILD = r"""
import sys
import types
import greenlet
import test_call_stacks as t

for name in [n for n in sys.modules if n == "greenlet" or n.startswith("greenlet.")]:
    if sys.argv[1] == "removed":
        del sys.modules[name]
    else:
        sys.modules[name] = types.ModuleType(name)
for kind in ("record", "kept"):
    for place in ("lookup", "float"):
        for own in ("plain", "kept"):
            t.test_frameless_calls_each_find_their_own_state(kind, place, own)
print("done")
"""


@pytest.mark.parametrize("change", ["removed", "replaced"])
def test_frameless_calls_are_told_apart_whatever_sys_modules_holds(change):
    run = subprocess.run([sys.executable, "-P", "-c", SYS_MODULES_CHILD, change],
                         capture_output=True, text=True, timeout=120, env=child_env())
    assert (run.returncode, run.stdout, run.stderr) == (0, "done\n", "")
