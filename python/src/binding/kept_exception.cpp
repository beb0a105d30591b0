#include "binding/kept_exception.hpp"

#include <pthread.h>

#include <utility>

#include "binding/call_state.hpp"

namespace zelkmodel::python {

bool is_fatal(PyObject* exc) noexcept {
  return PyErr_GivenExceptionMatches(exc, PyExc_Exception) == 0;
}

void keep_exception(HeldException exc) noexcept {
  if (exception_kept()) return;
  const void* const own = detail::running_call_stack();
  detail::CallState state = detail::take_state(own);
  state.kept = std::move(exc);
  detail::release_state(detail::exchange_state(own, std::move(state)));
}

bool exception_kept() noexcept {
  if (!detail::any_kept()) return false;
  const detail::CallState* const state = detail::find_state(detail::running_call_stack());
  return state != nullptr && state->kept;
}

bool recount_in_forked_children() {
  // In the child only the forking thread runs; the states of the others stay as they were,
  // their objects leaked with the threads, as the interpreter leaks theirs.
  if (pthread_atfork(nullptr, nullptr, detail::recount_after_fork) == 0) return true;
  raise_no_memory();
  return false;
}

PyObject* take_unless_fatal() noexcept {
  HeldException exc = HeldException::take();
  if (!exc || !is_fatal(exc.get())) return exc.release();
  keep_exception(std::move(exc));
  return nullptr;
}

bool clear_unless_fatal() noexcept {
  Py_XDECREF(take_unless_fatal());
  return !exception_kept();
}

}  // namespace zelkmodel::python
