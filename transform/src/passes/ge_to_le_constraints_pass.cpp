/*
 * Rewrites each >= constraint as an equivalent <= constraint by negating both sides, and leaves
 * the other comparators alone. Variables keep their names and meaning, so backwards returns the
 * solution as it came.
 */
#include "zelkmodel/transform/passes/ge_to_le_constraints_pass.hpp"

#include <utility>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::transform {

Result<TransformationOutcome> GeToLeConstraintsPass::run(core::Model model,
                                                         const AnalysisCache&) const {
  bool changed = false;
  core::CancelPoll poll;
  for (const auto& [key, stored] : model.constraints) {
    if (poll.cancelled(stored.lhs.linear_part().size() + 1)) return core::interrupted();
    if (stored.comparator != types::Comparator::Ge) continue;
    // Works on a copy because the walk yields const references; x + y >= 2 becomes -x - y <= -2
    // and is stored under the same key.
    core::Constraint c = stored;
    c.lhs.mul_assign(-1.0);
    c.rhs = -c.rhs;
    c.comparator = types::Comparator::Le;
    // Replacing a value in place leaves the walk's position valid.
    if (Status st = model.constraints.set_constraint(key, std::move(c)); !st) {
      return std::unexpected(std::move(st.error()));
    }
    // Stays false when no >= constraint was met, so the outcome reports DidNothing.
    changed = true;
  }
  return TransformationOutcome{std::move(model), std::nullopt,
                               changed ? ActionType::DidTransform : ActionType::DidNothing};
}

Result<core::Solution> GeToLeConstraintsPass::backwards(core::Solution solution,
                                                        const AnalysisCache&) const {
  return solution;
}

}  // namespace zelkmodel::transform
