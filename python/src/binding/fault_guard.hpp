// fault_guard.hpp: no C++ exception ever crosses into the interpreter, only a thread's forced
// unwind (CPython ends a daemon thread with `pthread_exit` when it tries to take the interpreter
// back during finalisation: the thread must end as a pure-Python one does).
#pragma once

#include <Python.h>
#include <cxxabi.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::python {

/// Thrown through core code when a call back into Python left a Python error pending: the
/// entry point returns the failure value and the interpreter sees that error unchanged.
struct PythonErrorSet {};

/// Writes the fault report (thread name, location, message) to file descriptor 2, the
/// message shown as every error text is (bounded_quote.hpp: escaped, within 2 KiB; `note` is
/// the note of a cut that it holds, as `InternalFault::cut_note` says).
void report_fault(std::string_view message, error::CutNote note,
                  const std::source_location* where) noexcept;

/// Reports the fault and sets `PyInternalPanicError` "internal panic: {message}", the whole
/// shown as every error text is.
void raise_panic(std::string_view message, error::CutNote note,
                 const std::source_location* where) noexcept;

/// Reports the fault and sets the binding layer's own fault exception (a BaseException) with
/// the message shown as every error text is.
void raise_binding_fault(std::string_view message, error::CutNote note,
                         const std::source_location* where) noexcept;

/// Sets RuntimeError for a take of a lock that Python code run inside an operation met
/// held by it: the text of a refused hold (hold.hpp), without a fault report.
void raise_refused_take(bool exclusive) noexcept;

/// Called where the thread's forced unwind reaches a call into the caller's code
/// (caller_code.hpp), where it begins almost always, and a fault guard: in a build with the
/// address sanitizer, tells it that the frames below were left without returning, as it is
/// told of a C++ throw, so that their guards do not look overrun by the frames the unwind runs
/// next. Nothing otherwise.
void forced_unwind_seen() noexcept;

/// Reports an exception of another language's runtime that reached the module (a library
/// called through ctypes from the caller's code threw one) and aborts the process: the
/// interpreter's frames it unwound were left without their clean-up, so no sound state is left
/// to return to. Only inside a `catch (...)` that caught no C++ exception and not the thread's
/// forced unwind.
[[noreturn]] void foreign_exception_reached() noexcept;

/// The value an entry point returns with an exception set: nullptr or -1.
template <class R>
constexpr R failure_value() noexcept {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

inline constexpr std::string_view kFaultWithoutMessage = "an internal fault without a message";

/// Where a fault guard stands, which decides what a fault caught there becomes. Entry points
/// nest the two: the entry's guard around argument handling and result conversion, the
/// body's guard around the work itself, so a user can tell a fault of the binding layer from
/// one of the core.
enum class GuardLayer : unsigned char {
  /// Around a whole entry point: a fault becomes the binding layer's own fault exception (a
  /// BaseException). What the call kept and recorded is its call stack's (call_state.hpp): as
  /// it leaves, the exception it kept (kept_exception.hpp) is raised in place of whatever it
  /// returned or raised, and its record of the caller's failures (`raised_by_caller`) is
  /// released. An entry point nested in another with no Python frame between (called back by
  /// C code) shares the other's call stack, so it sets the other's state aside as it begins
  /// and puts it back as it leaves; one reached through Python code, or on another call stack,
  /// framed or not, has an identity and a state of its own (`running_call_stack`, but as its
  /// NOTE says), and leaves every other state where it is. Otherwise the exception the call
  /// fails with leaves as it stands: a text of the module was shown by the rule when it was
  /// raised (`raise`), and a caller's own exception reaches the caller as that very object.
  Entry,
  /// Around a body: an internal fault becomes `PyInternalPanicError`.
  Body,
};

/// Runs `work` so that no C++ exception leaves it: `std::bad_alloc` becomes MemoryError,
/// `PythonErrorSet` leaves the pending Python error unchanged, any other exception is a fault
/// reported as `Layer` says; the failure value (`failure_value`) is returned then. The work's
/// own result passes unchanged. The thread's forced unwind passes on (`abi::__forced_unwind`,
/// after `forced_unwind_seen`), which is why the guard is not `noexcept`: the thread is ending,
/// and nothing is reported or raised on it.
template <GuardLayer Layer, class Work>
auto fault_guard(Work&& work) -> decltype(work());

/// An entry point whose whole work is its body: the body's guard inside the entry's. For the
/// entries that cannot take the shape of entry.hpp (a number slot answering NotImplemented).
template <class Body>
auto guarded(Body&& body) -> decltype(body()) {
  return fault_guard<GuardLayer::Entry>(
      [&] { return fault_guard<GuardLayer::Body>(std::forward<Body>(body)); });
}

// ---- end of public interfaces --------------------------------------------------------------

namespace fault_guard_internal {
template <class Work, class Raise>
auto run_guarded(Work&& work, Raise raise) -> decltype(work()) {
  using R = decltype(work());
  try {
    return work();
  } catch (const PythonErrorSet&) {
  } catch (const std::bad_alloc&) {
    raise_no_memory();
  } catch (const error::LockRefused& refused) {
    raise_refused_take(refused.exclusive());
  } catch (const error::InternalFault& fault) {
    raise(fault.what(), fault.cut_note(), &fault.where());
  } catch (const std::exception& e) {
    raise(e.what(), {}, nullptr);
  } catch (const abi::__forced_unwind&) {
    // The thread's forced unwind passes on: the thread has no thread state, and raising would
    // crash the process.
    forced_unwind_seen();
    throw;
  } catch (...) {
    if (!std::current_exception()) foreign_exception_reached();
    raise(kFaultWithoutMessage, {}, nullptr);
  }
  return failure_value<R>();
}

// What an entry point begun while some thread keeps or records something sets aside: the
// state of its own call stack, which an entry point it is nested in without a Python frame
// between has (called back from C code), in the entry point's frame until it leaves. Raw
// storage, so that the common path, which sets nothing aside, owns no local to destroy.
struct OuterState {
  alignas(detail::CallState) std::byte bytes[sizeof(detail::CallState)];
};

// Moves the running call stack's state into `outer`.
[[gnu::cold, gnu::noinline]] inline void set_aside(OuterState& outer) noexcept {
  new (outer.bytes) detail::CallState(detail::take_state(detail::running_call_stack()));
}

// As an entry point leaves: what it kept is raised in place of `result`, what it recorded is
// released, and what `outer` holds (nullptr: nothing was set aside) is put back. Another call
// stack's state stays where it is.
template <class R>
[[gnu::cold, gnu::noinline]] R settle(OuterState* outer, R result) noexcept {
  detail::CallState enclosing;
  if (outer != nullptr) {
    auto* const set = std::launder(reinterpret_cast<detail::CallState*>(outer->bytes));
    enclosing = std::move(*set);
    std::destroy_at(set);
  }
  // Own first, so that the two never mix: putting `enclosing` back files it anew, which asks
  // for memory, and what cannot be held is the enclosing call's loss, released here and never
  // raised as this call's.
  const void* const stack = detail::running_call_stack();
  detail::CallState own = detail::take_state(stack);
  detail::release_state(detail::exchange_state(stack, std::move(enclosing)));
  HeldException kept = std::move(own.kept);
  detail::release_state(std::move(own));
  return detail::raise_kept(std::move(kept), result);
}
}  // namespace fault_guard_internal

template <GuardLayer Layer, class Work>
auto fault_guard(Work&& work) -> decltype(work()) {
  if constexpr (Layer == GuardLayer::Body) {
    return fault_guard_internal::run_guarded(std::forward<Work>(work), raise_panic);
  } else {
    // With nothing kept or recorded on any thread, as almost always, there is nothing to set
    // aside, and nothing to settle unless the call kept or recorded something.
    const bool nested = detail::any_kept() || detail::any_recorded();
    fault_guard_internal::OuterState outer;
    if (nested) [[unlikely]]
      fault_guard_internal::set_aside(outer);
    auto result = fault_guard_internal::run_guarded(std::forward<Work>(work), raise_binding_fault);
    if (nested || detail::any_kept() || detail::any_recorded()) [[unlikely]] {
      result = fault_guard_internal::settle(nested ? &outer : nullptr, result);
    }
    return result;
  }
}

}  // namespace zelkmodel::python
