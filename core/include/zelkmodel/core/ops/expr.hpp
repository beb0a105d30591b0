// ops/expr.hpp: sums, differences, negation, scaling, products and powers of expressions into
// new expressions.
//
// Every function takes its expression operand by value: pass an lvalue to keep it (a copy is
// made first) or an rvalue to let the result reuse its storage. Results live in the left
// operand's environment (for a number or variable on the left, the expression's). Operations
// with a variable or another expression first require the same environment
// (`DifferentEnvironments`), then, for a variable, that it exists (`VariableNotExisting`).
// The in-place forms are the `add_assign`, `sub_assign`, `mul_assign`, `pow_assign` and
// `negate` members of `Expression`, which also state the product rules.
#pragma once

#include <concepts>
#include <cstdint>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core::ops::expr {

/// e + k: the offset becomes offset + k.
[[nodiscard]] Expression add(Expression e, double k) noexcept;
/// k + e, the same as e + k.
[[nodiscard]] Expression add(double k, Expression e) noexcept;
/// e + x: x's coefficient increased by 1.0 (inserted in id order when absent).
[[nodiscard]] Result<Expression> add(Expression e, const VarRef& x);
/// x + e, the same as e + x.
[[nodiscard]] Result<Expression> add(const VarRef& x, Expression e);
/// a + b; see `Expression::add_assign`.
[[nodiscard]] Result<Expression> add(Expression a, const Expression& b);
[[nodiscard]] Result<Expression> add(Expression a, Expression&& b);

/// e - k: the offset becomes offset - k.
[[nodiscard]] Expression sub(Expression e, double k) noexcept;
/// k - e: e negated, then k added to its offset.
[[nodiscard]] Expression sub(double k, Expression e);
/// e - x: x's coefficient decreased by 1.0 (a sum reaching 0.0 stays stored).
[[nodiscard]] Result<Expression> sub(Expression e, const VarRef& x);
/// x - e: e negated, then x added with 1.0.
[[nodiscard]] Result<Expression> sub(const VarRef& x, Expression e);
/// a - b; see `Expression::sub_assign`.
[[nodiscard]] Result<Expression> sub(Expression a, const Expression& b);
[[nodiscard]] Result<Expression> sub(Expression a, Expression&& b);

/// -e: the sign of the offset and of every coefficient flipped (0.0 becomes -0.0); every
/// entry and part kept.
[[nodiscard]] Expression neg(Expression e);

/// e * k; see `Expression::mul_assign`.
[[nodiscard]] Expression mul(Expression e, double k);
/// k * e, the same as e * k.
[[nodiscard]] Expression mul(double k, Expression e);
/// e * x; see `Expression::mul_assign`. Built fresh, so `e` is only read.
[[nodiscard]] Result<Expression> mul(const Expression& e, const VarRef& x);
/// x * e, the same as e * x.
[[nodiscard]] Result<Expression> mul(const VarRef& x, const Expression& e);
/// a * b; see `Expression::mul_assign`.
[[nodiscard]] Result<Expression> mul(Expression a, const Expression& b);

/// e ** n; see `Expression::pow_assign`.
[[nodiscard]] Result<Expression> pow(Expression e, std::uint64_t n);

// Unsigned integers are converted to the nearest float first.
template <std::unsigned_integral U>
[[nodiscard]] Expression add(Expression e, U n) noexcept {
  return add(std::move(e), static_cast<double>(n));
}
template <std::unsigned_integral U>
[[nodiscard]] Expression add(U n, Expression e) noexcept {
  return add(static_cast<double>(n), std::move(e));
}
template <std::unsigned_integral U>
[[nodiscard]] Expression sub(Expression e, U n) noexcept {
  return sub(std::move(e), static_cast<double>(n));
}
template <std::unsigned_integral U>
[[nodiscard]] Expression sub(U n, Expression e) {
  return sub(static_cast<double>(n), std::move(e));
}
template <std::unsigned_integral U>
[[nodiscard]] Expression mul(Expression e, U n) {
  return mul(std::move(e), static_cast<double>(n));
}
template <std::unsigned_integral U>
[[nodiscard]] Expression mul(U n, Expression e) {
  return mul(static_cast<double>(n), std::move(e));
}

}  // namespace zelkmodel::core::ops::expr
