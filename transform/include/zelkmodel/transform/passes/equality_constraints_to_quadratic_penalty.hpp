// equality_constraints_to_quadratic_penalty.hpp: the pass
// "equality-constraints-to-quadratic-penalty", which moves every equality into the
// objective as a squared penalty.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/transform/invalidating_pass.hpp"

namespace zelkmodel::transform {

/// Each constraint lhs == rhs, in collection order, adds factor x (lhs - rhs)^2 to the
/// objective and leaves the model; factor = `penalty_scaling` x the cached max-bias (1.0
/// when that is 0.0). The sense is not looked at: the penalty suits minimisation.
///
/// Pre: a `MaxBias` under "max-bias"; only equality constraints.
/// Post: no constraints. Caches: nothing.
/// Stale: all four analyses: the penalties add to the objective's coefficients and the
/// constraints leave.
class EqualityConstraintsToQuadraticPenalty final
    : public InvalidatingPass<EqualityConstraintsToQuadraticPenalty,
                              StaleAnalyses{.min_value_for_constraint = true, .max_bias = true}> {
 public:
  explicit EqualityConstraintsToQuadraticPenalty(double penalty_scaling)
      : penalty_scaling_(penalty_scaling) {}

  /// `EqualityConstraintsToQuadraticPenalty { penalty_scaling: 2.0 }`: the shortest text
  /// that reads back, ".0" added to a whole number.
  [[nodiscard]] std::string debug() const override;
  /// "equality-constraints-to-quadratic-penalty".
  [[nodiscard]] Result<std::string> name() const override {
    return "equality-constraints-to-quadratic-penalty";
  }
  /// {"max-bias"}.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override {
    return std::vector<std::string>{"max-bias"};
  }

  /// DidTransform when the model had a constraint, else DidNothing. Errors, unwrapped:
  /// - `Internal` "expected cache entry 'max-bias' missing, requires 'MaxBiasAnalysis' to be
  ///   executed first." without a usable entry;
  /// - `Internal` "cannot move inequality constraints to objective. Transform inequality
  ///   constraints to equality constraints using the 'GeToLeConstraintsPass' and the
  ///   'LeToEqConstraintsPass' first." at the first constraint that is not an equality,
  ///   even after equalities;
  /// - the errors of the expression algebra.
  /// Each penalty is merged into the objective touching only the entries and quadratic rows
  /// it holds; per coefficient the floats are those of adding the penalties one by one.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// The solution unchanged.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;

  [[nodiscard]] double penalty_scaling() const noexcept { return penalty_scaling_; }

 private:
  double penalty_scaling_;
};

}  // namespace zelkmodel::transform
