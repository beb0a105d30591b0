#include "binding/kept_exception.hpp"

#include <new>
#include <vector>

namespace zelkmodel::python {
namespace {

// Empty when nothing is kept. Every call holds the interpreter lock, but a callback may
// release it while another thread runs the module, hence one slot per thread. Always empty
// when a thread ends: every entry point that keeps an exception raises it.
thread_local HeldException kept;

// What entry points nested in one another set aside, the innermost last.
thread_local std::vector<detail::CallState> stashed;

}  // namespace

bool is_fatal(PyObject* exc) noexcept {
  return PyErr_GivenExceptionMatches(exc, PyExc_Exception) == 0;
}

void keep_exception(HeldException exc) noexcept {
  if (!kept) {
    kept = std::move(exc);
    detail::num_kept.fetch_add(1, std::memory_order_relaxed);
  }
}

bool exception_kept() noexcept { return static_cast<bool>(kept); }

PyObject* take_unless_fatal() noexcept {
  HeldException exc = HeldException::take();
  if (!exc || !is_fatal(exc.get())) return exc.release();
  keep_exception(std::move(exc));
  return nullptr;
}

bool clear_unless_fatal() noexcept {
  Py_XDECREF(take_unless_fatal());
  return !kept;
}

namespace detail {

bool stash_call_state() noexcept {
  try {
    stashed.emplace_back();
  } catch (const std::bad_alloc&) {
    raise_no_memory();
    return false;
  }
  stashed.back().kept = exchange_kept({});
  stashed.back().recorded = exchange_recorded({});
  return true;
}

CallState unstash_call_state() noexcept {
  CallState top = std::move(stashed.back());
  stashed.pop_back();
  return top;
}

HeldException exchange_kept(HeldException exc) noexcept {
  const int change =
      static_cast<int>(static_cast<bool>(exc)) - static_cast<int>(static_cast<bool>(kept));
  std::swap(kept, exc);
  num_kept.fetch_add(change, std::memory_order_relaxed);
  return exc;
}

}  // namespace detail

}  // namespace zelkmodel::python
