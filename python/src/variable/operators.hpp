// operators.hpp: the number protocol of PyVariable (arithmetic into new PyExpressions).
#pragma once

#include <Python.h>

#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::python {

PyObject* variable_add(PyObject* a, PyObject* b);
PyObject* variable_subtract(PyObject* a, PyObject* b);
PyObject* variable_multiply(PyObject* a, PyObject* b);
PyObject* variable_power(PyObject* x, PyObject* exponent, PyObject* modulo);
/// The unary minus, as the body of a slot entry.
PyObject* variable_negative(const core::VarRef& x);
/// `==`, `<=`, `>=` build constraints, except that `==` between two variables raises
/// PyZelkModelError; `!=` negates `==`; `<` and `>` are not supported.
PyObject* variable_richcompare(PyObject* x, PyObject* other, int op);

}  // namespace zelkmodel::python
