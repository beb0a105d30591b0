#include "binding/kept_exception.hpp"

namespace zelkmodel::python {
namespace {

// Owned; null when nothing is kept. Every call holds the interpreter lock, but a callback
// may release it while another thread runs the module, hence one slot per thread.
thread_local PyObject* kept = nullptr;

}  // namespace

bool is_fatal(PyObject* exc) noexcept {
  return PyErr_GivenExceptionMatches(exc, PyExc_Exception) == 0;
}

void keep_exception(PyObject* exc) noexcept {
  if (kept == nullptr) {
    kept = exc;
    detail::num_kept.fetch_add(1, std::memory_order_relaxed);
  } else {
    Py_DECREF(exc);
  }
}

bool exception_kept() noexcept { return kept != nullptr; }

PyObject* take_unless_fatal() noexcept {
  PyObject* exc = PyErr_GetRaisedException();
  if (exc == nullptr || !is_fatal(exc)) return exc;
  keep_exception(exc);
  return nullptr;
}

bool clear_unless_fatal() noexcept {
  Py_XDECREF(take_unless_fatal());
  return kept == nullptr;
}

namespace detail {

PyObject* exchange_kept(PyObject* exc) noexcept {
  PyObject* previous = kept;
  kept = exc;
  num_kept.fetch_add(static_cast<int>(exc != nullptr) - static_cast<int>(previous != nullptr),
                     std::memory_order_relaxed);
  return previous;
}

}  // namespace detail

}  // namespace zelkmodel::python
