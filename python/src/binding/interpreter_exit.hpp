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

#include <atomic>

namespace zelkmodel::python {

/// Whether this thread must not touch the interpreter: it is exiting, and the thread has no
/// thread state. O(1); one relaxed load while the interpreter runs.
[[nodiscard]] inline bool interpreter_out_of_reach() noexcept;

/// Registers with `atexit` the callback that marks the interpreter as exiting; once, at module
/// creation. False with an exception set when it cannot be registered.
[[nodiscard]] bool watch_interpreter_exit();

// ---- end of public interfaces --------------------------------------------------------------

namespace detail {
/// Set once, by the `atexit` callback: the callbacks run before finalisation begins, so the
/// flag is up before any thread can be ended.
[[gnu::visibility("hidden")]] inline std::atomic<bool> interpreter_exiting{false};
}  // namespace detail

inline bool interpreter_out_of_reach() noexcept {
  return detail::interpreter_exiting.load(std::memory_order_relaxed) &&
         PyThreadState_GetUnchecked() == nullptr;
}

}  // namespace zelkmodel::python
