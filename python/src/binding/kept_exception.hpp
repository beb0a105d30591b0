// kept_exception.hpp: exceptions that reach the caller of an entry point unchanged.
//
// A Python error raised in a callback usually travels back through the core as the text of a
// core error, and arrives as one of the module's exceptions; a failed conversion of an
// argument is often discarded for the next way to read it. Neither may happen to a
// BaseException that is not an Exception (KeyboardInterrupt, SystemExit, GeneratorExit):
// Ctrl-C must stop the call, and `except Exception` must not catch it. Such an exception is
// kept instead, in the running call stack's state (call_state.hpp), and the entry point's
// guard (`GuardLayer::Entry`) raises that very object, in place of whatever the call returned
// or raised, as it leaves (unless memory to hold it ran out: call_state.hpp). Filed under the
// call stack's identity, which no other live stack shares, framed or not
// (`running_call_stack`, but as its NOTE says), it stays the entry point's own whatever runs on
// the thread meanwhile: another greenlet's call never finds it (but as that NOTE says).
// Errors that the core cannot report in a value of their own are kept the same way.
//
//   const PyRef item = PyRef::steal(PyIter_Next(it));
//   if (!item && PyErr_Occurred()) {
//     if (!clear_unless_fatal()) return std::nullopt;  // Ctrl-C: stop, the guard raises it
//     ...                                              // else: read the object another way
//   }
#pragma once

#include <Python.h>

#include <type_traits>
#include <utility>

#include "binding/call_state.hpp"
#include "binding/exceptions.hpp"

namespace zelkmodel::python {

/// Whether the exception object `exc` must reach the caller unchanged: it is no Exception.
[[nodiscard]] bool is_fatal(PyObject* exc) noexcept;

/// Takes over `exc` (not empty) for the running entry point to raise. The first exception
/// kept during an entry point wins; a later one is dropped.
void keep_exception(HeldException exc) noexcept;

/// Whether the running entry point has kept an exception: it will fail with that one, so
/// building another error is wasted work.
[[nodiscard]] bool exception_kept() noexcept;

/// The pending exception taken (a strong reference), to become part of another error, or
/// nullptr when none is pending; a fatal one (see `is_fatal`) is kept instead and nullptr
/// returned, nothing left pending.
[[nodiscard]] PyObject* take_unless_fatal() noexcept;

/// Clears the pending exception, keeping a fatal one. Returns false when the entry point has
/// kept an exception, so that a caller that would go on to call more Python code (the next
/// item, the next callback) stops instead; a caller that only falls back to a failure or
/// NotImplemented of its own may go on.
bool clear_unless_fatal() noexcept;

/// Has every process forked from this one count only the forking thread's states
/// (`num_kept`, `num_recorded`, call_state.hpp): the other threads are gone in the child, and
/// what they held must not keep every later call there on the slow path. Once, at module creation;
/// false with an exception set when it cannot be registered.
[[nodiscard]] bool recount_in_forked_children();

namespace detail {

/// `result`, or, when `kept` holds the exception the entry point kept, the entry point's
/// failure value with `kept` raised in place of whatever was pending (`result` released when it
/// is an object).
template <class R>
[[gnu::cold, gnu::noinline]] R raise_kept(HeldException kept, R result) noexcept {
  if (!kept) return result;
  if constexpr (std::is_pointer_v<R>) {
    Py_XDECREF(result);
    restore_exception(std::move(kept));
    return nullptr;
  } else {
    static_assert(std::is_integral_v<R> && !std::is_same_v<R, bool>,
                  "entry points return an object or a C integer with -1 for failure");
    (void)result;
    restore_exception(std::move(kept));
    return static_cast<R>(-1);
  }
}

}  // namespace detail

}  // namespace zelkmodel::python
