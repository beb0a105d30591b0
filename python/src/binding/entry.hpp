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

/// `!=` as the negated truth of `a == b` through the interpreter's rich comparison.
PyObject* negate_equality(PyObject* a, PyObject* b);

}  // namespace zelkmodel::python
