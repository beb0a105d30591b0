"""The interpreter exits while a call of the module is paused with its state filed (its
iterable's length hint failed, and an item's attribute lookup never returns), and its last
collection reaches an entry point of the module with no Python frame below it. argv[1] names
where the call is paused: a daemon `thread`, or a `greenlet` whose `run` is the module's
function, left unfinished. argv[2] names the entry point: a `finaliser` that is a function of
the module, or the clear of a `pipeline` in a reference cycle with its pass. Both live in the
globals of a module that the paused call keeps alive, which the interpreter clears last."""

import sys
import threading
import time
import types
import weakref

import zelk_model._zm as zm


class Node:
    pass


class Loop(zm.PyTransformationPass):
    name = "loop"

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        return (model, zm.PyActionType.DidNothing)

    def _backwards(self, solution, cache):
        return solution


def garbage_at_exit(entry):
    """What the last collection finds, in a module's globals: a cycle whose end calls the
    module's function, or a pipeline in a cycle with its pass; and what must outlive it."""
    holder = types.ModuleType("holder")
    sys.modules["holder"] = holder
    if entry == "finaliser":
        a, b = Node(), Node()
        a.b, b.a = b, a
        holder.cycle = a
        return holder, weakref.ref(a, zm.quicksum)
    pipeline = zm.PyPipeline([])  # made first, so the collector clears it first
    step = Loop()
    pipeline.add(step)
    step.pipeline = pipeline
    holder.cycle = pipeline
    return holder, None


class Items:
    def __init__(self, kept, pause):
        self.kept = kept  # lives as long as the paused call
        self.pause = pause

    def __iter__(self):
        pause = self.pause

        class Proxy:
            def __getattr__(self, name):
                pause()

        return iter([Proxy()])

    def __length_hint__(self):
        raise ValueError("no hint")


if __name__ == "__main__":
    where, entry = sys.argv[1:]
    kept = garbage_at_exit(entry)
    if where == "thread":
        inside = threading.Event()

        def forever():
            inside.set()
            time.sleep(1000)

        threading.Thread(target=zm.quicksum, args=(Items(kept, forever),), daemon=True).start()
        inside.wait()
    else:
        import greenlet

        main = greenlet.getcurrent()
        paused = greenlet.greenlet(lambda items: zm.quicksum(items))  # as gevent spawns
        paused.switch(Items(kept, main.switch))
        sys.modules["holder"].paused = paused  # never resumed
