// fault_guard.hpp: no C++ exception ever crosses into the interpreter.
#pragma once

#include <Python.h>

#include <new>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "binding/kept_exception.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::python {

/// Thrown through core code when a call back into Python left a Python error pending: the
/// entry point returns the failure value and the interpreter sees that error unchanged.
struct PythonErrorSet {};

/// Writes the fault report (thread name, location, message) to file descriptor 2.
void report_fault(std::string_view message, const std::source_location* where) noexcept;

/// Reports the fault and sets `PyInternalPanicError` "internal panic: {message}".
void raise_panic(std::string_view message, const std::source_location* where) noexcept;

/// Reports the fault and sets the binding layer's own fault exception (a BaseException).
void raise_binding_fault(std::string_view message, const std::source_location* where) noexcept;

/// Sets RuntimeError for a take of a lock that Python code run inside an operation met
/// held by it: the text of a refused hold (hold.hpp), without a fault report.
void raise_refused_take(bool exclusive) noexcept;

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

namespace detail {
template <class Work, class Raise>
auto run_guarded(Work&& work, Raise raise) noexcept -> decltype(work()) {
  using R = decltype(work());
  try {
    return work();
  } catch (const PythonErrorSet&) {
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const error::LockRefused& refused) {
    raise_refused_take(refused.exclusive());
  } catch (const error::InternalFault& fault) {
    raise(fault.what(), &fault.where());
  } catch (const std::exception& e) {
    raise(e.what(), nullptr);
  } catch (...) {
    raise(kFaultWithoutMessage, nullptr);
  }
  return failure_value<R>();
}
}  // namespace detail

/// Runs a method body: an internal fault becomes `PyInternalPanicError`; a pending Python
/// error and the body's own result pass unchanged.
template <class Work>
auto catch_panic(Work&& work) noexcept -> decltype(work()) {
  return detail::run_guarded(std::forward<Work>(work), raise_panic);
}

/// Runs a whole entry point (argument extraction, the guarded body, result conversion): a
/// fault outside the body becomes the binding layer's own fault exception, and an exception
/// kept during the call (kept_exception.hpp) is raised in place of whatever it returned.
/// Nested entry points (a callback calling the module) keep their own: the enclosing
/// call's kept exception is set aside meanwhile and comes back afterwards.
template <class Work>
auto catch_outside(Work&& work) noexcept -> decltype(work()) {
  // With nothing kept on any thread, as almost always, there is nothing to set aside.
  PyObject* const enclosing = detail::any_kept() ? detail::exchange_kept(nullptr) : nullptr;
  auto result = detail::run_guarded(std::forward<Work>(work), raise_binding_fault);
  if (enclosing != nullptr || detail::any_kept()) [[unlikely]] {
    return detail::restore_kept(enclosing, result);
  }
  return result;
}

}  // namespace zelkmodel::python
