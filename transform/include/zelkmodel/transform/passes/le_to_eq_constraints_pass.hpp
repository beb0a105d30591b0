// le_to_eq_constraints_pass.hpp: the pass "le-to-eq-constraints", which turns every "<="
// constraint into an equality with an integer slack variable.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/transform/native_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

/// Constraint k: lhs <= rhs becomes lhs - slack_k == 0 with a new Integer variable
/// "slack_{k}" bounded by [the cached minimum value of k, rhs] (when the name is taken, the
/// name, "_" and the Sqids code of the existing variable's id). The minimum is not compared
/// with rhs.
///
/// Pre: a `MinConstraintValues` under "min-value-for-constraint" holding every "<="
/// constraint; whole minimum values and right sides.
/// Post: no "<=" constraint.
/// Caches: a `SlackVariables` under "le-to-eq-constraints" (the slack names as created, in
/// creation order), only when a constraint was rewritten.
class LeToEqConstraintsPass final : public NativePass<TransformationPass, LeToEqConstraintsPass> {
 public:
  /// "LeToEqConstraintsPass".
  [[nodiscard]] std::string debug() const override { return "LeToEqConstraintsPass"; }
  /// "le-to-eq-constraints".
  [[nodiscard]] Result<std::string> name() const override { return "le-to-eq-constraints"; }
  /// {"min-value-for-constraint"}.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override {
    return std::vector<std::string>{"min-value-for-constraint"};
  }
  /// {"specs", "min-value-for-constraint"}.
  [[nodiscard]] Result<std::vector<std::string>> invalidates() const override {
    return std::vector<std::string>{"specs", "min-value-for-constraint"};
  }

  /// Rewrites the "<=" constraints in collection order; DidTransform when there was one,
  /// else DidNothing. Errors, unwrapped:
  /// - `Internal` "required cache does not exist or is malformed." without a usable entry;
  /// - `NoConstraintForKey` "cache does not contain an entry for constraint '{}'";
  /// - the environment's errors creating the slack (`InvalidBounds` for a fractional
  ///   bound, `VariableExists` when even the fallback name is taken).
  /// On failure the model is dropped; slack variables already created stay.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// Removes the recorded slack columns (names without a column skipped), then merges equal
  /// rows, counts summed. No cache entry: the solution comes back unchanged.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
