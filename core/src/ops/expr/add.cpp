/*
 * Adds variables and whole expressions to an expression, part by part: offset, linear, quadratic,
 * higher-order. The in-place methods check the operand before changing anything, so an error
 * leaves the target as it was. The free functions take their left operand by value, run the
 * in-place method on that copy and hand it back, or return the error instead.
 */
#include "ops/expr/operand_checks.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

Status Expression::add_assign(const VarRef& var) {
  if (Status ok = internal::check_var_operand(*this, var); !ok) return ok;
  linear_.add(var.id(), 1.0);
  return {};
}

// Aliasing (`e.add_assign(e)`) needs no copy: the stores merge into themselves correctly.
Status Expression::add_assign(const Expression& other) {
  if (Status ok = internal::check_same_env(*this, other); !ok) return ok;
  offset_ = other.offset_ + offset_;
  linear_ += other.linear_;
  if (other.quadratic_) {
    if (quadratic_) {
      *quadratic_ += *other.quadratic_;
    } else {
      // With no quadratic part here there is nothing to merge into, so the other's is copied
      // whole; an absent part stays absent if both lack it.
      quadratic_ = other.quadratic_;
    }
  }
  if (other.higher_order_) {
    if (higher_order_) {
      *higher_order_ += *other.higher_order_;
    } else {
      higher_order_ = other.higher_order_;
    }
  }
  return {};
}

Status Expression::add_assign(Expression&& other) {
  // An expression moved into itself would have its stores read and emptied at once, so this case
  // takes the copying overload, which doubles each coefficient.
  if (&other == this) return add_assign(static_cast<const Expression&>(other));
  if (Status ok = internal::check_same_env(*this, other); !ok) return ok;
  offset_ = other.offset_ + offset_;
  linear_ += std::move(other.linear_);
  if (other.quadratic_) {
    if (quadratic_) {
      *quadratic_ += *other.quadratic_;
    } else {
      // The store is taken over rather than copied, leaving `other` fit only for reassignment or
      // destruction.
      quadratic_ = std::move(other.quadratic_);
    }
  }
  if (other.higher_order_) {
    if (higher_order_) {
      *higher_order_ += *other.higher_order_;
    } else {
      higher_order_ = std::move(other.higher_order_);
    }
  }
  return {};
}

namespace ops::expr {

Expression add(Expression e, double k) noexcept {
  e.add_assign(k);
  return e;
}

Expression add(double k, Expression e) noexcept { return add(std::move(e), k); }

Result<Expression> add(Expression e, const VarRef& x) {
  if (Status ok = e.add_assign(x); !ok) return std::unexpected(std::move(ok.error()));
  return e;
}

Result<Expression> add(const VarRef& x, Expression e) { return add(std::move(e), x); }

Result<Expression> add(Expression a, const Expression& b) {
  if (Status ok = a.add_assign(b); !ok) return std::unexpected(std::move(ok.error()));
  return a;
}

Result<Expression> add(Expression a, Expression&& b) {
  if (Status ok = a.add_assign(std::move(b)); !ok) return std::unexpected(std::move(ok.error()));
  return a;
}

}  // namespace ops::expr
}  // namespace zelkmodel::core
