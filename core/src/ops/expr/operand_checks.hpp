// operand_checks.hpp: the checks every operation on an expression and another operand makes
// before it changes anything.
#pragma once

#include "zelkmodel/core/env_indexable.hpp"
#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core::internal {

/// `DifferentEnvironments` unless both operands live in one environment.
[[nodiscard]] inline Status check_same_env(const Expression& e, const EnvIdexable auto& other) {
  if (e.env_id() != other.env_id()) return fail(ErrorKind::DifferentEnvironments);
  return {};
}

/// The environment check, then the living check of `var` (its error wins only when the
/// environments agree).
[[nodiscard]] inline Status check_var_operand(const Expression& e, const VarRef& var) {
  if (Status same = check_same_env(e, var); !same) return same;
  return var.check_living();
}

}  // namespace zelkmodel::core::internal
