"""Calls of the module on one thread that do not leave in the order they began: greenlets run
several call stacks on one thread and switch inside the caller's code. Each call finds what it
set aside and recorded, whatever ran on the thread in between, and nothing of it outlives it."""

import gc
import threading
import weakref

import greenlet
import pytest

import zelk_model._zm as zm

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
