/*
 * Constructs expressions from a constant, from one kind of term or from all parts together, and
 * adds up the bytes their terms report. Parts are taken by value and moved in; only from_var can
 * return an error.
 */
#include "zelkmodel/core/expression.hpp"

#include <utility>

namespace zelkmodel::core {

// A small expression and its content cell's header fit one 64-byte block.
static_assert(sizeof(Expression) <= 56);

Expression::Expression(double offset) : offset_(offset) {}

Expression::Expression(Linear linear) : linear_(std::move(linear)) {}

Expression::Expression(Quadratic quadratic) : quadratic_(std::move(quadratic)) {}

Expression::Expression(HigherOrder higher_order) : higher_order_(std::move(higher_order)) {}

Expression::Expression(ArcEnv env, double offset, Linear linear, OptionalBox<Quadratic> quadratic,
                       OptionalBox<HigherOrder> higher_order)
    : env_(std::move(env)),
      offset_(offset),
      linear_(std::move(linear)),
      quadratic_(std::move(quadratic)),
      higher_order_(std::move(higher_order)) {}

Result<Expression> Expression::from_var(const VarRef& var) {
  // A variable that fails the check yields its error before its id is put into a term.
  if (Status living = var.check_living(); !living)
    return std::unexpected(std::move(living.error()));
  return Expression(var.env(), 0.0, Linear::for_var(var.id(), 1.0));
}

std::size_t Expression::nbytes() const {
  // An absent optional part counts as zero, and the size of the Expression object itself is not
  // added.
  return linear_.nbytes() + (quadratic_ ? quadratic_->nbytes() : 0) +
         (higher_order_ ? higher_order_->nbytes() : 0);
}

}  // namespace zelkmodel::core
