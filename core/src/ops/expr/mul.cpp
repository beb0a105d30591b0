#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

// The stores empty themselves and release their storage for a zero factor, keeping present
// parts present; NaN is not zero and reaches every coefficient.
void Expression::mul_assign(double k) {
  offset_ *= k;
  linear_ *= k;
  if (quadratic_) *quadratic_ *= k;
  if (higher_order_) *higher_order_ *= k;
}

namespace ops::expr {

Expression mul(Expression e, double k) {
  e.mul_assign(k);
  return e;
}

Expression mul(double k, Expression e) { return mul(std::move(e), k); }

}  // namespace ops::expr
}  // namespace zelkmodel::core
