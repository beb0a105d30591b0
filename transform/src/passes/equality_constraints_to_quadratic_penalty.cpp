/*
 * Moves equality constraints into the objective as squared penalties, leaving a model without
 * constraints. Each one contributes factor * (lhs - rhs)^2, which is zero exactly when the
 * constraint holds. The factor comes from the "max-bias" cache entry, so that analysis has to run
 * earlier.
 */
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"

#include <utility>

#include "passes/penalty_sum_internal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::transform {

std::string EqualityConstraintsToQuadraticPenalty::debug() const {
  std::string number = types::number_text(penalty_scaling_);
  // Text made of digits and minus signs alone gets a decimal part, so "10" prints as "10.0"; text
  // with a point, an exponent or letters stays as it is.
  if (number.find_first_not_of("-0123456789") == std::string::npos) number += ".0";
  return "EqualityConstraintsToQuadraticPenalty { penalty_scaling: " + number + " }";
}

Result<TransformationOutcome> EqualityConstraintsToQuadraticPenalty::run(
    core::Model model, const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("max-bias");
  const auto* bias = entry != nullptr ? std::get_if<MaxBias>(entry) : nullptr;
  // Tested before the constraints are, so a missing entry is an error even for a model that has
  // none.
  if (bias == nullptr) {
    return fail(ErrorKind::Internal,
                "expected cache entry 'max-bias' missing, requires 'MaxBiasAnalysis' to be "
                "executed first.");
  }
  if (model.constraints.empty()) {
    return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidNothing};
  }
  // A bias of zero would wipe out the penalties, so 1 takes its place. With a bias of 3 and a
  // scaling of 10, the constraint x + y = 1 adds 30 * (x + y - 1)^2.
  const double factor = (bias->val == 0.0 ? 1.0 : bias->val) * penalty_scaling_;
  internal::PenaltySum objective(std::move(model.objective));
  core::CancelPoll poll;
  for (const auto& [key, c] : model.constraints) {
    if (poll.cancelled(c.lhs.linear_part().size() + 1)) return core::interrupted();
    // Squaring would also punish an inequality's slack, so the first one found ends the pass with
    // an error. The model was taken by value, so its partly moved state is dropped on return.
    if (c.comparator != types::Comparator::Eq) {
      return fail(ErrorKind::Internal,
                  "cannot move inequality constraints to objective. Transform inequality "
                  "constraints to equality constraints using the 'GeToLeConstraintsPass' and "
                  "the 'LeToEqConstraintsPass' first.");
    }
    core::Expression d = c.lhs;
    d.sub_assign(c.rhs);
    if (Status st = d.pow_assign(2); !st) return std::unexpected(std::move(st.error()));
    d.mul_assign(factor);
    if (Status st = objective.add(std::move(d)); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  // Every constraint has moved into the objective.
  model.constraints = core::ConstraintCollection();
  model.objective = std::move(objective).finish();
  return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidTransform};
}

Result<core::Solution> EqualityConstraintsToQuadraticPenalty::backwards(
    core::Solution solution, const AnalysisCache&) const {
  // The pass adds and renames no variables, so a solution needs no mapping.
  return solution;
}

}  // namespace zelkmodel::transform
