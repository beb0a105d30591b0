/*
 * Implements the arithmetic, text and comparisons of PyExprContent, whether it designates a
 * standalone expression or a model's objective. Access goes through read() and write(), which run
 * a callback under the cell's lock. Plain operators mostly copy the expression and change the
 * copy, while the assigning ones change the designated expression under its write lock; both share
 * apply_to for the choice by operand type. Locks nest in apply_assign and compare, so these two
 * take care of which cell is locked and when.
 */
#include "expression/content.hpp"

#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/expr_text.hpp"

namespace zelkmodel::python {

core::Expression PyExprContent::copy() const {
  // The lambda returns by value, so the copy is complete before the read lock is released.
  return read([](const core::Expression& e) { return e; });
}

core::ArcEnv PyExprContent::env() const {
  return read([](const core::Expression& e) { return e.env(); });
}

core::Expression PyExprContent::neg() const {
  return read([](const core::Expression& e) { return core::ops::expr::neg(e); });
}

Result<std::string> PyExprContent::str() const {
  return read([](const core::Expression& e) { return io::try_str(e); });
}

namespace {

// Expression operands only; apply_to handles numbers and variables itself.
Status assign_expr(core::Expression& e, Arith op, const core::Expression& f) {
  switch (op) {
    case Arith::Add:
      return e.add_assign(f);
    case Arith::Sub:
      return e.sub_assign(f);
    case Arith::Mul:
      return e.mul_assign(f);
  }
  return {};
}

}  // namespace

Status apply_to(core::Expression& e, Arith op, Operand rhs) {
  // Arithmetic with a number reports no status, so this branch succeeds whatever the operator.
  if (const double* c = std::get_if<double>(&rhs)) {
    switch (op) {
      case Arith::Add:
        e.add_assign(*c);
        break;
      case Arith::Sub:
        e.sub_assign(*c);
        break;
      case Arith::Mul:
        e.mul_assign(*c);
        break;
    }
    return {};
  }
  // The variant stores a pointer and get_if returns a pointer to that, hence the double
  // dereference below.
  if (const core::VarRef* const* v = std::get_if<const core::VarRef*>(&rhs)) {
    switch (op) {
      case Arith::Add:
        return e.add_assign(**v);
      case Arith::Sub:
        return e.sub_assign(**v);
      case Arith::Mul:
        return e.mul_assign(**v);
    }
  }
  const PyExprContent& other = *std::get<const PyExprContent*>(rhs);
  // The operand's read lock is held while `e` changes. If `e` lives in a locked cell, the operand
  // must be in another one; apply_assign sees to that.
  return other.read([&](const core::Expression& f) { return assign_expr(e, op, f); });
}

Result<core::Expression> PyExprContent::apply(Arith op, Operand rhs) const {
  if (const core::VarRef* const* v = std::get_if<const core::VarRef*>(&rhs);
      v != nullptr && op == Arith::Mul) {
    // A product is built fresh: nothing to copy first.
    return read([&](const core::Expression& e) { return core::ops::expr::mul(e, **v); });
  }
  // copy() releases the receiver's lock before apply_to locks the operand, so `e + e` never holds
  // two locks at once.
  core::Expression result = copy();
  // A failure discards only the copy; the designated expression is untouched.
  if (Status s = apply_to(result, op, rhs); !s) return std::unexpected(std::move(s.error()));
  return result;
}

Status PyExprContent::apply_assign(Arith op, Operand rhs) const {
  // Compares cells, not contents objects: two PyExprContent objects may designate the same
  // expression, and then reading the operand inside write() would wait on the lock already held.
  if (const PyExprContent* const* other = std::get_if<const PyExprContent*>(&rhs);
      other != nullptr && (*other)->cell() == cell()) {
    // One cell: take the operand's value first, as the plain operator would see it.
    const core::Expression f = (*other)->copy();
    return write([&](core::Expression& e) { return assign_expr(e, op, f); });
  }
  // Here the operand is a number, a variable or a content in another cell, so apply_to can read it
  // under this write lock.
  return write([&](core::Expression& e) { return apply_to(e, op, rhs); });
}

Result<core::Expression> PyExprContent::pow(std::uint64_t n) const {
  core::Expression result = copy();
  if (Status s = result.pow_assign(n); !s) return std::unexpected(std::move(s.error()));
  return result;
}

Status PyExprContent::pow_assign(std::uint64_t n) const {
  return write([&](core::Expression& e) { return e.pow_assign(n); });
}

Result<core::Expression> PyExprContent::substitute(const core::VarRef& target,
                                                   const core::Expression& replacement) const {
  // `replacement` is a plain expression, so only this content's lock is needed.
  return read([&](const core::Expression& e) { return e.substitute(target, replacement); });
}

namespace {

// Both designated expressions under their read locks, a model view's first.
template <class F>
bool compare(const PyExprContent& a, const PyExprContent& b, F&& f) {
  // With `a` standalone and `b` a view, swap is true and `f` receives b's objective first, then
  // a's expression. Two contents of the same kind keep their order. `f` therefore cannot assume
  // that its first argument came from `a`.
  const bool swap = !a.is_model() && b.is_model();
  const PyExprContent& first = swap ? b : a;
  const PyExprContent& second = swap ? a : b;
  return first.read([&](const core::Expression& x) {
    return second.read([&](const core::Expression& y) { return f(x, y); });
  });
}

}  // namespace

bool PyExprContent::eq(const PyExprContent& other) const {
  return compare(*this, other,
                 [](const core::Expression& x, const core::Expression& y) { return x == y; });
}

bool PyExprContent::equal_contents(const PyExprContent& other) const {
  return compare(*this, other, [](const core::Expression& x, const core::Expression& y) {
    return x.equal_contents(y);
  });
}

Result<core::Expression> sub(const core::VarRef& x, const PyExprContent& e) {
  // Works on a copy, so the lock is already released when the subtraction runs.
  return core::ops::expr::sub(x, e.copy());
}

}  // namespace zelkmodel::python
