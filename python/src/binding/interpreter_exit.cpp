/*
 * Registers a C callback with Python's `atexit` module that sets an atomic flag as the interpreter
 * exits; a failed step returns false with the Python exception left pending.
 */
#include "binding/interpreter_exit.hpp"

#include "binding/py_ref.hpp"

namespace zelkmodel::python {
namespace {

PyObject* mark_exiting(PyObject*, PyObject*) noexcept {
  detail::interpreter_exiting.store(true, std::memory_order_relaxed);
  Py_RETURN_NONE;
}

// The function object keeps a pointer to this, so it needs static storage.
PyMethodDef mark_exiting_def = {"_mark_exiting", mark_exiting, METH_NOARGS, nullptr};

}  // namespace

bool watch_interpreter_exit() {
  const PyRef atexit = PyRef::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  const PyRef add = PyRef::steal(PyObject_GetAttrString(atexit.get(), "register"));
  if (!add) return false;
  const PyRef callback = PyRef::steal(PyCFunction_New(&mark_exiting_def, nullptr));
  if (!callback) return false;
  return static_cast<bool>(PyRef::steal(PyObject_CallOneArg(add.get(), callback.get())));
}

}  // namespace zelkmodel::python
