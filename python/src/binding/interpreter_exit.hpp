// interpreter_exit.hpp: what a thread may still do with the interpreter while it exits.
//
// At exit CPython ends a daemon thread that tries to take the interpreter back with
// `pthread_exit`; the unwind runs the destructors of the module's frames on a thread that no
// longer has a thread state, while the main thread tears the interpreter down. The module's
// owners of Python references on that path (PyRef, the metadata and pass object handles, the
// error origin, GilGuard) leak what they would release instead, as the interpreter leaks what
// the thread held.
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// Whether this thread must not touch the interpreter: the interpreter is finalising, and the
/// thread has no thread state. The interpreter says it is finalising before it ends any
/// thread at the process's exit (`Py_IsFinalizing`, the runtime's mark, set before the first
/// thread is refused the lock),
/// so the answer holds however and whenever the module was imported, an `atexit` callback
/// included. O(1): one call that reads an atomic while the interpreter runs.
[[nodiscard]] inline bool interpreter_out_of_reach() noexcept {
  return Py_IsFinalizing() != 0 && PyThreadState_GetUnchecked() == nullptr;
}

}  // namespace zelkmodel::python
