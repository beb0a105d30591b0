#include "binding/interrupt.hpp"

#include <Python.h>

#include "binding/kept_exception.hpp"
#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::python {
namespace {

// The module's core loops run under the interpreter lock, as the signal handlers need. A call
// that has kept an exception stops at every later question too: it fails with that exception
// whatever it does next, so any work after the stopped step is wasted.
bool signals_stop() noexcept {
  // A loop on a thread without the lock is never stopped from here: handlers need it.
  if (PyGILState_Check() == 0) return false;
  if (exception_kept()) return true;
  // Handlers run Python code, which must not start with an error already pending; the call
  // that holds it fails anyway.
  if (PyErr_Occurred() != nullptr) return false;
  if (PyErr_CheckSignals() == 0) return false;
  keep_exception(HeldException::take());
  return true;
}

}  // namespace

void install_interrupt_check() noexcept { core::set_cancel_check(signals_stop); }

}  // namespace zelkmodel::python
