// entry.hpp: the shape of every entry point: argument handling outside the fault guard,
// the body inside it.
#pragma once

#include <Python.h>

#include "binding/fault_guard.hpp"

namespace zelkmodel::python {

/// Runs `body` under the fault guard inside the entry point's own catch.
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  return catch_outside([&] { return catch_panic(body); });
}

/// A new reference to Py_NotImplemented.
inline PyObject* not_implemented() { return Py_NewRef(Py_NotImplemented); }

/// A two-operand number slot: the forward step on (a, b) and, only when it answers
/// NotImplemented, the reflected step on (b, a). Each step takes (receiver, operand).
template <class Forward, class Reflected>
PyObject* forward_then_reflected(PyObject* a, PyObject* b, Forward&& forward,
                                 Reflected&& reflected) {
  PyObject* r = forward(a, b);
  if (r != Py_NotImplemented) return r;
  Py_DECREF(r);
  return reflected(b, a);
}

/// `!=` as the negated truth of `a == b` through the interpreter's rich comparison.
PyObject* negate_equality(PyObject* a, PyObject* b);

}  // namespace zelkmodel::python
