/*
 * Subtracts variables, numbers and expressions, in place or through by-value copies. An operand
 * that may be consumed is negated and added, which reuses its storage; a const one is subtracted
 * store by store. The operand checks come before the target changes.
 */
#include "ops/expr/operand_checks.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

Status Expression::sub_assign(const VarRef& var) {
  if (Status ok = internal::check_var_operand(*this, var); !ok) return ok;
  linear_.add(var.id(), -1.0);
  return {};
}

// Adds -c for each coefficient c of `other` in the stores' merge passes instead of negating a
// copy first; the sums are the same floats.
Status Expression::sub_assign(const Expression& other) {
  if (Status ok = internal::check_same_env(*this, other); !ok) return ok;
  offset_ = -other.offset_ + offset_;
  linear_ -= other.linear_;
  if (other.quadratic_) {
    if (quadratic_) {
      *quadratic_ -= *other.quadratic_;
    } else {
      // Nothing to subtract from here, so the result is a negated copy; `other` must keep its own
      // signs.
      quadratic_ = -Quadratic(*other.quadratic_);
    }
  }
  if (other.higher_order_) {
    if (higher_order_) {
      *higher_order_ -= *other.higher_order_;
    } else {
      higher_order_ = -HigherOrder(*other.higher_order_);
    }
  }
  return {};
}

Status Expression::sub_assign(Expression&& other) {
  // Without this, negating `other` would also negate *this, and the addition would then give -2e
  // instead of zero.
  if (&other == this) return sub_assign(static_cast<const Expression&>(other));
  if (Status ok = internal::check_same_env(*this, other); !ok) return ok;
  // Done only after the environment check, so a refused operand keeps its signs.
  other.negate();
  return add_assign(std::move(other));
}

namespace ops::expr {

Expression sub(Expression e, double k) noexcept {
  e.sub_assign(k);
  return e;
}

Expression sub(double k, Expression e) {
  // k - e is computed as -e + k: for 1 - (3 + 2x), negating gives -3 - 2x and adding 1 gives -2 -
  // 2x.
  e.negate();
  e.add_assign(k);
  return e;
}

Result<Expression> sub(Expression e, const VarRef& x) {
  if (Status ok = e.sub_assign(x); !ok) return std::unexpected(std::move(ok.error()));
  return e;
}

Result<Expression> sub(const VarRef& x, Expression e) {
  // Negating before the check is harmless to the caller, since `e` is this function's own and is
  // dropped on an error.
  e.negate();
  if (Status ok = e.add_assign(x); !ok) return std::unexpected(std::move(ok.error()));
  return e;
}

Result<Expression> sub(Expression a, const Expression& b) {
  if (Status ok = a.sub_assign(b); !ok) return std::unexpected(std::move(ok.error()));
  return a;
}

Result<Expression> sub(Expression a, Expression&& b) {
  if (Status ok = a.sub_assign(std::move(b)); !ok) return std::unexpected(std::move(ok.error()));
  return a;
}

}  // namespace ops::expr
}  // namespace zelkmodel::core
