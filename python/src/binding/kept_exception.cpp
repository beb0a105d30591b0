#include "binding/kept_exception.hpp"

#include <pthread.h>

#include <utility>

namespace zelkmodel::python {
namespace {

// Empty when nothing is kept. Every call holds the interpreter lock, but a callback may
// release it while another thread runs the module, hence one slot per thread. Always empty
// when a thread ends, but for one ended at exit: every entry point that keeps an exception
// raises it.
thread_local HeldException kept;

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

bool recount_in_forked_children() {
  // In the child only the forking thread runs; the slots of the others stay as they were, their
  // objects leaked with the threads, as the interpreter leaks theirs.
  const auto recount = [] {
    detail::num_kept.store(kept ? 1 : 0, std::memory_order_relaxed);
    detail::recount_after_fork();
  };
  if (pthread_atfork(nullptr, nullptr, recount) == 0) return true;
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
  return !kept;
}

namespace detail {

CallState take_call_state() noexcept { return {exchange_kept({}), exchange_recorded({})}; }

void put_call_state(CallState state) noexcept {
  release_held(exchange_kept(std::move(state.kept)));
  restore_recorded(std::move(state.recorded));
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
