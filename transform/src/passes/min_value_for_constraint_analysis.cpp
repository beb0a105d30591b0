/*
 * Estimates the smallest value of each constraint's left side by summing one part per term, and
 * stores the sums under the constraints' keys. The pass that turns "<=" into equalities looks them
 * up there as lower bounds of its slacks.
 */
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"

#include <cmath>
#include <optional>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::transform {
namespace {

// The smallest value of c x over x's bounds, when both are finite.
std::optional<double> linear_minimum(const core::Environment& env, core::VarId id, double c) {
  const core::Variable* v = env.find(id);
  if (v == nullptr || !v->bounds.lower.is_bounded() || !v->bounds.upper.is_bounded()) {
    return std::nullopt;
  }
  const double l = v->bounds.lower.value();
  const double u = v->bounds.upper.value();
  if (!std::isfinite(l) || !std::isfinite(u)) return std::nullopt;
  // A negative c swaps the ends: c = -2 over [1, 3] gives min(-2, -6) = -6.
  return std::fmin(c * l, c * u);
}

// nullopt when `poll` stops it.
std::optional<double> minimum(const core::Expression& lhs, core::CancelPoll& poll) {
  const core::ArcEnv::ReadGuard env = lhs.env().read();
  double sum = -0.0;
  for (const core::ExprTerm& term : lhs.items()) {
    if (poll.cancelled()) return std::nullopt;
    std::optional<double> part;
    // A variable without two finite bounds leaves `part` empty, so its term falls to the sign rule
    // below.
    if (term.ids().size() == 1) part = linear_minimum(*env, term.ids()[0], term.bias());
    // Every other term counts its coefficient when that is negative.
    if (!part && term.bias() < 0.0) part = term.bias();
    // Both comparisons are false for NaN, which would otherwise spoil the whole sum.
    if (part && (*part < 0.0 || *part > 0.0)) sum += *part;
  }
  return sum;
}

}  // namespace

Result<std::optional<AnalysisCacheElement>> MinValueForConstraintAnalysis::run(
    const core::Model& model, const AnalysisCache&) const {
  MinConstraintValues values;
  values.vals.reserve(model.constraints.size());
  core::CancelPoll poll;
  for (const auto& [key, c] : model.constraints) {
    const std::optional<double> min = minimum(c.lhs, poll);
    // Empty means cancelled, not unbounded.
    if (!min) return core::interrupted();
    values.vals.emplace(key, *min);
  }
  return AnalysisCacheElement(std::move(values));
}

}  // namespace zelkmodel::transform
