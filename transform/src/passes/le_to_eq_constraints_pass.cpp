#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"

#include <utility>

#include "passes/merge_rows_internal.hpp"
#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::transform {

Result<TransformationOutcome> LeToEqConstraintsPass::run(core::Model model,
                                                         const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("min-value-for-constraint");
  const auto* minima = entry != nullptr ? std::get_if<MinConstraintValues>(entry) : nullptr;
  if (minima == nullptr) {
    return fail(ErrorKind::Internal, "required cache does not exist or is malformed.");
  }
  SlackVariables slacks;
  core::CancelPoll poll;
  for (const auto& [key, stored] : model.constraints) {
    if (poll.cancelled(stored.lhs.linear_part().size() + 1)) return core::interrupted();
    if (stored.comparator != types::Comparator::Le) continue;
    const auto minimum = minima->vals.find(key);
    if (minimum == minima->vals.end()) {
      return fail(ErrorKind::NoConstraintForKey,
                  "cache does not contain an entry for constraint '" + key + "'");
    }
    const core::LazyBounds bounds{core::Bound::bounded(minimum->second),
                                  core::Bound::bounded(stored.rhs)};
    Result<core::VarRef> slack =
        model.add_var_with_fallback("slack_" + key, types::Vtype::Integer, bounds, std::nullopt);
    if (!slack) return std::unexpected(std::move(slack.error()));
    core::Constraint c = stored;
    if (Status st = c.lhs.sub_assign(*slack); !st) return std::unexpected(std::move(st.error()));
    c.rhs = 0.0;
    c.comparator = types::Comparator::Eq;
    Result<std::string> name = slack->name();
    if (!name) return std::unexpected(std::move(name.error()));
    slacks.names.push_back(std::move(*name));
    // Replacing a value in place leaves the walk's position valid.
    if (Status st = model.constraints.set_constraint(key, std::move(c)); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  const ActionType action =
      slacks.names.empty() ? ActionType::DidNothing : ActionType::DidTransform;
  return TransformationOutcome{std::move(model), std::move(slacks), action};
}

Result<core::Solution> LeToEqConstraintsPass::backwards(core::Solution solution,
                                                        const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("le-to-eq-constraints");
  const auto* slacks = entry != nullptr ? std::get_if<SlackVariables>(entry) : nullptr;
  if (slacks == nullptr) return solution;
  solution.remove_cols(slacks->names);
  if (Status st = internal::merge_rows(solution); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return solution;
}

}  // namespace zelkmodel::transform
