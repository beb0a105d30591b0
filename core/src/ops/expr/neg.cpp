/*
 * Flips the sign of the offset and of each part present, in place or on a by-value copy.
 */
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

void Expression::negate() {
  offset_ = -offset_;
  linear_.negate();
  if (quadratic_) quadratic_->negate();
  if (higher_order_) higher_order_->negate();
}

namespace ops::expr {

Expression neg(Expression e) {
  e.negate();
  return e;
}

}  // namespace ops::expr
}  // namespace zelkmodel::core
