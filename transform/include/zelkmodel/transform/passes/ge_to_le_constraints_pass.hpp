// ge_to_le_constraints_pass.hpp: the pass "ge-to-le-constraints", which turns every ">="
// constraint into a "<=" constraint.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/transform/invalidating_pass.hpp"

namespace zelkmodel::transform {

/// lhs >= rhs becomes -lhs <= -rhs (the left side multiplied by -1.0, the right side's sign
/// flipped, so 0.0 becomes -0.0); names and every other constraint stay.
///
/// Pre: none. Post: no ">=" constraint. Caches: nothing.
/// Stale: "specs", "min-value-for-constraint" (negated left sides) and "check-specs".
class GeToLeConstraintsPass final
    : public InvalidatingPass<GeToLeConstraintsPass,
                              StaleAnalyses{.min_value_for_constraint = true}> {
 public:
  /// "GeToLeConstraintsPass".
  [[nodiscard]] std::string debug() const override { return "GeToLeConstraintsPass"; }
  /// "ge-to-le-constraints".
  [[nodiscard]] Result<std::string> name() const override { return "ge-to-le-constraints"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// Rewrites the ">=" constraints in collection order; DidTransform when there was one,
  /// else DidNothing. Fails only with `Interrupted`, when the cancellation check stops it.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// The solution unchanged.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
