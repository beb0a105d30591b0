// vref.hpp: operators on a single variable.
//
// The arithmetic returns a new expression in the variable's own environment (the handle is
// shared) and never changes an operand. Every operation first requires a living variable
// (`VariableNotExisting` with its id); with two variables the environments are compared
// first (`DifferentEnvironments`), then the left one, then the right one must be living.
#pragma once

#include <concepts>
#include <cstdint>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core::ops::vref {

/// x + c: x with coefficient 1.0 and offset 0.0 + c.
[[nodiscard]] Result<Expression> add(const VarRef& x, double c);
/// x + y: x with 1.0, then y added with 1.0 (x + x is 2x).
[[nodiscard]] Result<Expression> add(const VarRef& x, const VarRef& y);
/// x - c: x with coefficient 1.0 and offset 0.0 - c.
[[nodiscard]] Result<Expression> sub(const VarRef& x, double c);
/// x - y: x with 1.0, then y added with -1.0 (x - x keeps x with 0.0).
[[nodiscard]] Result<Expression> sub(const VarRef& x, const VarRef& y);
/// x * c: x with 1.0 scaled by c (`Expression::mul_assign`): offset 0.0 x c, and no term
/// for a c equal to 0.0.
[[nodiscard]] Result<Expression> mul(const VarRef& x, double c);
/// `mul(x, c)` for a variable known to be living: no check, the expression returned as made.
[[nodiscard]] Expression scaled(const VarRef& x, double c);
/// x * y under the product rules (`Expression::mul_assign`): a binary variable times itself
/// is itself, times its twin 0; a spin variable times itself 1; otherwise the pair (x, y).
[[nodiscard]] Result<Expression> mul(const VarRef& x, const VarRef& y);
/// -x: x with coefficient -1.0, offset 0.0.
[[nodiscard]] Result<Expression> neg(const VarRef& x);

/// `~x`: a binary variable's inverted twin, created (and linked both ways) on first use;
/// for a twin, the variable it is linked to, even when that one was removed since. Other
/// types fail with `UnsupportedOperation` "not"; a twin that carries no link with
/// `InvalidInversion`; a removed variable with `VariableNotExisting`. Two callers racing to
/// create one twin: the second gets the `VariableExists` of the creation.
[[nodiscard]] Result<VarRef> invert(const VarRef& x);

/// x ** n: the constant 1.0 for n = 0, x for n = 1, else x multiplied by x n - 1 times under
/// the product rules (Binary and InvertedBinary: x; Spin: 1 for even n, x for odd n; Integer
/// and Real: the pair (x, x), then the higher-order term of n copies). A value that repeats
/// ends the loop early with the same result.
[[nodiscard]] Result<Expression> pow(const VarRef& x, std::uint64_t n);

/// Whether `value` lies within x's bounds: >= a bounded lower side and <= a bounded upper
/// side, compared exactly (NaN passes only two unbounded sides).
[[nodiscard]] Result<bool> evaluate(const VarRef& x, double value);

// Unsigned integers are converted to the nearest float first.
template <std::unsigned_integral U>
[[nodiscard]] Result<Expression> add(const VarRef& x, U n) {
  return add(x, static_cast<double>(n));
}
template <std::unsigned_integral U>
[[nodiscard]] Result<Expression> sub(const VarRef& x, U n) {
  return sub(x, static_cast<double>(n));
}
template <std::unsigned_integral U>
[[nodiscard]] Result<Expression> mul(const VarRef& x, U n) {
  return mul(x, static_cast<double>(n));
}

}  // namespace zelkmodel::core::ops::vref
