#include "variable/operators.hpp"

#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "constraint/constr/constraint.hpp"
#include "expression/expression.hpp"
#include "utilities/operands.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::python {
namespace {

namespace vref = core::ops::vref;

// One step of a two-operand slot with the variable `recv` as the receiver: NotImplemented
// when `recv` is no variable or `operand` does not convert (hence no slot entry, whose
// receiver is always of the class).
template <class Body>
PyObject* step(PyObject* recv, PyObject* operand, Body&& body) {
  const core::VarRef* x = variable_ref(recv);
  if (x == nullptr) return not_implemented();
  return guarded([&]() -> PyObject* {
    const std::optional<OpsOther> rhs = try_ops_other(operand);
    if (!rhs) return not_implemented();
    return body(*x, *rhs);
  });
}

template <class Forward, class Reflected>
PyObject* binary_slot(PyObject* a, PyObject* b, Forward&& forward, Reflected&& reflected) {
  return forward_then_reflected(
      a, b, [&](PyObject* r, PyObject* o) { return step(r, o, forward); },
      [&](PyObject* r, PyObject* o) { return step(r, o, reflected); });
}

// Raises VariableNotExisting for a removed variable.
bool living(const core::VarRef& x) {
  const Status s = x.check_living();
  if (!s) error_to_exception(s.error());
  return s.has_value();
}

// x * c, made in place in its cell: the products a model is built of come by the million.
PyObject* scaled(const core::VarRef& x, double c) {
  if (!living(x)) return nullptr;
  return new_expression_made([&] { return vref::scaled(x, c); });
}

// x + o and x * o, the same in both directions; an expression operand is the receiver of
// the expression operation (e + x, e * x).
template <Arith Op>
PyObject* commuting_body(const core::VarRef& x, const OpsOther& o) {
  if (const std::optional<double> c = o.number()) {
    if constexpr (Op == Arith::Mul) return scaled(x, *c);
    // The core operation checks first that x lives, as `living` would.
    return new_expression(vref::add(x, *c));
  }
  if (!living(x)) return nullptr;
  if (const PyExprContent* e = o.expr()) return new_expression(e->apply(Op, &x));
  const core::VarRef& y = *o.var();
  return new_expression(Op == Arith::Add ? vref::add(x, y) : vref::mul(x, y));
}

PyObject* sub_body(const core::VarRef& x, const OpsOther& o) {
  if (const PyExprContent* e = o.expr()) return new_expression(sub(x, *e));
  if (const core::VarRef* y = o.var()) return new_expression(vref::sub(x, *y));
  return new_expression(vref::sub(x, std::get<double>(o.value)));
}

// o - x as -x + o.
PyObject* rsub_body(const core::VarRef& x, const OpsOther& o) {
  Result<core::Expression> negated = vref::neg(x);
  if (!negated) return error_to_exception(negated.error());
  if (Status s = apply_to(*negated, Arith::Add, o.value); !s) {
    return error_to_exception(s.error());
  }
  return new_expression(std::move(*negated));
}

}  // namespace

PyObject* variable_add(PyObject* a, PyObject* b) {
  return binary_slot(a, b, commuting_body<Arith::Add>, commuting_body<Arith::Add>);
}

PyObject* variable_subtract(PyObject* a, PyObject* b) {
  return binary_slot(a, b, sub_body, rsub_body);
}

PyObject* variable_multiply(PyObject* a, PyObject* b) {
  // A float times a variable, from either side, skips the operand conversion.
  const bool float_first = PyFloat_CheckExact(a);
  if (float_first || PyFloat_CheckExact(b)) {
    if (const core::VarRef* x = variable_ref(float_first ? b : a)) {
      const double c = PyFloat_AS_DOUBLE(float_first ? a : b);
      return guarded([&] { return scaled(*x, c); });
    }
  }
  return binary_slot(a, b, commuting_body<Arith::Mul>, commuting_body<Arith::Mul>);
}

// A modulo that does not convert answers NotImplemented; the exponent is converted after the
// existence check, so its errors are raised.
PyObject* variable_power(PyObject* recv, PyObject* exponent, PyObject* modulo) {
  const core::VarRef* x = variable_ref(recv);
  if (x == nullptr) return not_implemented();
  return guarded([&]() -> PyObject* {
    const bool has_modulo = modulo != nullptr && modulo != Py_None;
    if (has_modulo && !try_i64(modulo)) return not_implemented();
    if (!living(*x)) return nullptr;
    if (has_modulo) return raise(Exc::ZelkModel, "the 'modulo' parameter is not supported.");
    const std::optional<std::uint64_t> n = py_usize_word(exponent);
    if (!n) return nullptr;
    return new_expression(vref::pow(*x, *n));
  });
}

PyObject* variable_richcompare(PyObject* recv, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(recv, other);
  const std::optional<core::Comparator> cmp = comparator_of(op);
  const core::VarRef* x = variable_ref(recv);
  if (!cmp || x == nullptr) return not_implemented();
  return guarded([&]() -> PyObject* {
    const std::optional<OtherOrTuple> rhs = try_other_or_tuple(other);
    if (!rhs) return not_implemented();
    if (*cmp == core::Comparator::Eq && rhs->value.var() != nullptr) {
      return raise(Exc::ZelkModel,
                   "cannot use '__eq__' on two PyVariables directly. Use '.is_equal'");
    }
    return make_constraint(OpsOther{x, recv}, rhs->value, *cmp, rhs->name);
  });
}

PyObject* variable_negative(const core::VarRef& x) { return new_expression(vref::neg(x)); }

}  // namespace zelkmodel::python
