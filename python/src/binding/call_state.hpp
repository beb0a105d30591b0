// call_state.hpp: where an entry point keeps what belongs to its call alone: the exception it
// will raise unchanged (kept_exception.hpp) and its record of the caller's failures
// (exceptions.hpp).
//
// A thread may run several call stacks: greenlets switch between them inside any Python code,
// the caller's code that the module calls on purpose (caller_code.hpp) or not (an attribute
// lookup, another operand's `__eq__`, a warning's or an unraisable error's hook, a signal
// handler, a finaliser). So the thread's slots hold one state per call stack, keyed by the
// stack's identity (`running_call_stack`): a call reads and changes its own, found in constant
// time however many stacks hold one, and another call stack's waits, untouched, until that
// stack runs again (but for stacks that share an identity: `running_call_stack`'s NOTE).
//
//   const void* const own = running_call_stack();
//   CallState state = take_state(own);   // set aside while a nested call runs
//   ...
//   release_state(exchange_state(own, std::move(state)));
#pragma once

#include <Python.h>

#include <atomic>

#include "binding/exceptions.hpp"

namespace zelkmodel::python::detail {

/// What an entry point keeps and records for its call.
struct CallState {
  HeldException kept;
  Recorded recorded;
  explicit operator bool() const noexcept { return kept || recorded; }
};

/// The number of states on all threads that hold a kept exception, and that hold a record.
/// Zero almost always, which spares the entry point's guard and each call into the caller's
/// code the thread's slots. Every change happens under the interpreter lock, but at a thread's
/// end and in a forked child, where only the forking thread's states count
/// (`recount_after_fork`).
inline std::atomic<int> num_kept{0};
inline std::atomic<int> num_recorded{0};

/// Whether an exception is kept on any thread.
[[nodiscard]] inline bool any_kept() noexcept {
  return num_kept.load(std::memory_order_relaxed) != 0;
}

/// Whether a failure is recorded on any thread.
[[nodiscard]] inline bool any_recorded() noexcept {
  return num_recorded.load(std::memory_order_relaxed) != 0;
}

/// The identity of a call stack with no Python frame of its own: the greenlet running it, or
/// nullptr for the thread's first stack (greenlet never loaded, or its main greenlet). greenlet
/// is found among the interpreter's classes, never through `sys.modules` and never by an import,
/// so what that table holds changes nothing; while it is not found, the search is made again
/// only once the process has loaded another shared object, or while greenlet's extension is
/// loaded but its class not yet made. The answer is kept for as long as the thread state's id
/// and context version stand, which greenlet bumps at every switch (and `Context.run` too): a
/// call on a stack that asked since it last switched costs a few comparisons. Asking may run
/// Python code of other greenlets (greenlet releases there those dropped on other threads) but
/// leaves the pending exception as it was, and no call it makes aborts while the interpreter
/// ends. Only on the slow paths.
[[nodiscard]] const void* frameless_call_stack() noexcept;

/// The identity of the call stack running on this thread, which no other live stack shares (but
/// as the NOTE says): its innermost Python frame, which greenlet switches with the stack, or, for
/// a stack with no Python frame (a greenlet whose `run` is a function of the module), its
/// greenlet (`frameless_call_stack`). A greenlet whose stack is paused inside a call stays alive
/// until the stack unwinds (greenlet kills it first, or leaks it), so neither identity passes to
/// a later stack while a state is filed under it. The module's own code always runs with the
/// frame that called its innermost entry point, so an entry point nested in another without a
/// Python frame between (called back from C code) shares its identity, and sets the outer state
/// aside as it begins (fault_guard.hpp). NOTE: a greenlet whose `run` is C code has nullptr,
/// the identity of its thread's first stack, from a lookup that failed until it next switches
/// (for want of memory, or greenlet's thread state torn down), and for good where greenlet's
/// table was looked for in vain: the program had stripped greenlet's class of `getcurrent` or
/// its module of `_C_API` (or the interpreter had cleared that module at exit) before a
/// frameless stack first asked, or greenlet is linked into the interpreter rather than loaded
/// from a shared object of its own and was imported after that (until another shared object
/// is loaded); a table once found is kept. Such stacks may take each other's states.
/// Precondition: the thread has a thread state and holds the interpreter.
[[nodiscard]] inline const void* running_call_stack() noexcept {
  const void* const frame = PyThreadState_GetUnchecked()->current_frame;
  return frame != nullptr ? frame : frameless_call_stack();
}

/// The state of call stack `owner` on this thread, or nullptr when it has none. Valid until the
/// thread's slots next change.
[[nodiscard]] const CallState* find_state(const void* owner) noexcept;

/// Puts `state` (may be empty) as call stack `owner`'s state on this thread and returns the one
/// it replaces (empty when none): the call's own, taken out. Asks for memory only when `owner`
/// had no state and `state` is not empty. NOTE: a state that cannot be held for want of memory
/// is returned instead, for the caller to release: its call loses it.
[[nodiscard]] CallState exchange_state(const void* owner, CallState state) noexcept;

/// `exchange_state(owner, {})`.
[[nodiscard]] inline CallState take_state(const void* owner) noexcept {
  return exchange_state(owner, {});
}

/// Releases `state` with nothing pending, as its clean-up may run Python code; whatever was
/// pending stays pending.
void release_state(CallState state) noexcept;

/// Makes `num_kept` and `num_recorded` count this thread's states alone: in a forked child,
/// where this thread is the only one left. Touches no Python object.
void recount_after_fork() noexcept;

}  // namespace zelkmodel::python::detail
