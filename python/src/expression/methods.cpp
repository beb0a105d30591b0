// The methods and properties of PyExpression: queries, equalities, evaluation, substitution.
#include <string>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"

namespace zelkmodel::python {
namespace {

using ExprHold = SharedHold<PyExprContent>;

// Runs `f(const Expression&)` on the receiver's expression under a shared hold and the
// content's read lock; the result is converted by `f` after the lock is released when `f`
// returns a C++ value, so no Python object is built under the lock.
template <class F>
PyObject* query(PyObject* self, F&& f) {
  return catch_outside([&]() -> PyObject* {
    ExprHold hold(self);
    if (!hold) return ExprHold::refused();
    return catch_panic([&] { return f(*hold); });
  });
}

PyObject* expression_get_offset(PyObject* self, PyObject*) {
  return query(self, [](const PyExprContent& c) {
    return PyFloat_FromDouble(c.read([](const core::Expression& e) { return e.offset(); }));
  });
}

PyObject* expression_degree(PyObject* self, PyObject*) {
  return query(self, [](const PyExprContent& c) {
    return PyLong_FromSize_t(c.read([](const core::Expression& e) { return e.degree(); }));
  });
}

template <bool (core::Expression::*Test)() const>
PyObject* expression_test(PyObject* self, PyObject*) {
  return query(self, [](const PyExprContent& c) {
    return PyBool_FromLong(c.read([](const core::Expression& e) { return (e.*Test)(); }));
  });
}

PyObject* expression_environment(PyObject* self, void*) {
  return query(self, [](const PyExprContent& c) { return new_environment(c.env()); });
}

PyObject* expression_num_variables(PyObject* self, void*) {
  return query(self, [](const PyExprContent& c) {
    return PyLong_FromSize_t(c.read([](const core::Expression& e) { return e.num_vars(); }));
  });
}

PyMethodDef methods[] = {
    {"get_offset", as_cfunction(expression_get_offset), METH_NOARGS,
     "get_offset($self)\n--\n\n"},
    {"degree", as_cfunction(expression_degree), METH_NOARGS, "degree($self)\n--\n\n"},
    {"is_constant", as_cfunction(expression_test<&core::Expression::is_constant>), METH_NOARGS,
     "is_constant($self)\n--\n\n"},
    {"has_quadratic", as_cfunction(expression_test<&core::Expression::has_quadratic>),
     METH_NOARGS, "has_quadratic($self)\n--\n\n"},
    {"has_higher_order", as_cfunction(expression_test<&core::Expression::has_higher_order>),
     METH_NOARGS, "has_higher_order($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"environment", expression_environment, nullptr, nullptr, nullptr},
    {"num_variables", expression_num_variables, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

MethodBlock expression_query_block() { return {methods, getset}; }

}  // namespace zelkmodel::python
