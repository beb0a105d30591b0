// expression_use.hpp: where an expression being written stands in what is written, so that
// one that cannot be written is refused with a text pointing at it.
#pragma once

#include <cstdint>
#include <string_view>

#include "zelkmodel/core/variable.hpp"
#include "zelkmodel/error/zelk_model_error.hpp"

namespace zelkmodel::serializer::v0 {

/// The place of an expression: written on its own, as a model's objective, or as the left
/// side of the constraint named `constraint` (a view: lives no longer than that name).
struct ExpressionUse {
  enum class Kind : std::uint8_t { Expression, Objective, Constraint };
  Kind kind = Kind::Expression;
  std::string_view constraint;

  [[nodiscard]] static ExpressionUse objective() noexcept { return {Kind::Objective, {}}; }
  [[nodiscard]] static ExpressionUse lhs_of(std::string_view name) noexcept {
    return {Kind::Constraint, name};
  }
};

/// `VariableNotExisting` "{place} uses id {id}, which its environment no longer holds", the
/// place being "the expression", "the objective" or "constraint '{name}'": the refusal of an
/// expression that still stores a variable removed from its environment (by a substitution
/// in another model sharing it, say), since no reader could rebuild it.
[[nodiscard]] error::ZelkModelError unheld_variable(core::VarId id, const ExpressionUse& use);

}  // namespace zelkmodel::serializer::v0
