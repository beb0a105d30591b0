// kept_exception.hpp: exceptions that reach the caller of an entry point unchanged.
//
// A Python error raised in a callback usually travels back through the core as the text of a
// core error, and arrives as one of the module's exceptions; a failed conversion of an
// argument is often discarded for the next way to read it. Neither may happen to a
// BaseException that is not an Exception (KeyboardInterrupt, SystemExit, GeneratorExit):
// Ctrl-C must stop the call, and `except Exception` must not catch it. Such an exception is
// kept in a per-thread slot instead, and the entry point's guard (`GuardLayer::Entry`) raises
// that very object, in place of whatever the call returned or raised, when it leaves. While
// the entry point calls the caller's code the slot's content waits in the frame of that call
// (caller_code.hpp), so that it stays the entry point's own whatever runs on the thread.
// Errors that the core cannot report in a value of their own are kept the same way.
//
//   const PyRef item = PyRef::steal(PyIter_Next(it));
//   if (!item && PyErr_Occurred()) {
//     if (!clear_unless_fatal()) return std::nullopt;  // Ctrl-C: stop, the guard raises it
//     ...                                              // else: read the object another way
//   }
#pragma once

#include <Python.h>

#include <atomic>
#include <type_traits>
#include <utility>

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

/// Has every process forked from this one count only the forking thread's kept exception and
/// record (`num_kept`, `num_recorded`): the other threads are gone in the child, and what
/// they held must not keep every later call there on the slow path. Once, at module creation;
/// false with an exception set when it cannot be registered.
[[nodiscard]] bool recount_in_forked_children();

namespace detail {

/// The number of exceptions kept on all threads. Zero almost always, which spares the guard
/// the thread's slot; every change happens under the interpreter lock.
inline std::atomic<int> num_kept{0};

/// Whether an exception is kept on any thread.
[[nodiscard]] inline bool any_kept() noexcept {
  return num_kept.load(std::memory_order_relaxed) != 0;
}

/// Puts `exc` (may be empty) into the thread's slot and returns what was there.
[[nodiscard]] HeldException exchange_kept(HeldException exc) noexcept;

/// What a call sets aside of the entry point it runs in, in its own frame: the entry point's
/// kept exception and its record of a failure (exceptions.hpp).
struct CallState {
  HeldException kept;
  Recorded recorded;
};

/// Takes this thread's kept exception and record out of its slots, leaving both empty.
[[nodiscard]] CallState take_call_state() noexcept;

/// Puts `state` into this thread's slots. Whatever they hold then is not the running call's:
/// another call stack switched away while its own was in the slots, through code that does not
/// set it aside (caller_code.hpp). It is released, with nothing pending, and that call loses
/// it.
void put_call_state(CallState state) noexcept;

/// Puts `enclosing` back into the thread's slot; what the entry point kept, if anything, is
/// raised in place of `result` (released when it is an object), and the failure value of
/// the entry point returned.
template <class R>
[[gnu::cold, gnu::noinline]] R restore_kept(HeldException enclosing, R result) noexcept {
  HeldException kept = exchange_kept(std::move(enclosing));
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
