// le_to_eq_constraints_pass.hpp: the pass "le-to-eq-constraints", which turns every "<="
// constraint into an equality with an integer slack variable.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/transform/invalidating_pass.hpp"

namespace zelkmodel::transform {

/// Constraint k: lhs <= rhs becomes lhs - slack_k == 0 with a new Integer variable
/// "slack_{k}" bounded by [the cached minimum value of k, rhs]. When that name is taken: the
/// name, "_" and the Sqids code of the existing variable's id; when that is taken too, the
/// run fails. Each character of k that the variable name rule refuses (a UTF-8 sequence
/// counts as one) is replaced by "_", so that every constraint name gives a valid name m
/// ("c-2" gives "slack_c_2"). Since several names map to one m, a mapped name's slack never
/// runs out of names: it takes the first that no variable holds of: m; m, "_" and the Sqids
/// code of m's holder; m_1, m_2, ..., skipping the names that later constraints whose names
/// are kept take first. It also skips the fallback of such a later constraint once that
/// constraint's first name is held (by a variable of the model or a slack made earlier),
/// going straight to the numbers when that fallback is m. A kept name can still find its
/// fallback taken: by the first name of an earlier kept name, or before its own first name
/// was taken in the run. The numbers go on per m for the whole run, so the tries of a run
/// are linear in its constraints and variables, however many names map alike. The minimum
/// is not compared with rhs.
///
/// Example:
///   "cap 1", "r.1", "x[1]", "é"  ->  "slack_cap_1", "slack_r_1", "slack_x_1_", "slack__"
///   "r.1", "r-1", "r 1"          ->  "slack_r_1", "slack_r_1_Ef" (id 3 holds slack_r_1),
///                                    "slack_r_1_1"
///   "r.Ef", "r" (id 3 holds slack_r)  ->  "slack_r_Ef_1", "slack_r_Ef"
///
/// The equality holds exactly when the constraint does only if the left side is a whole
/// number at every point; a constraint whose left side can take another value is refused.
///
/// Pre: a `MinConstraintValues` under "min-value-for-constraint" holding every "<="
/// constraint; whole minimum values and right sides; "<=" left sides that are whole at
/// every point of their variables' domains.
/// Post: no "<=" constraint.
/// Caches: a `SlackVariables` under "le-to-eq-constraints" (the slack names as created, in
/// creation order), only when a constraint was rewritten.
/// Stale: "specs", "min-value-for-constraint" (new left sides) and "check-specs".
class LeToEqConstraintsPass final
    : public InvalidatingPass<LeToEqConstraintsPass,
                              StaleAnalyses{.min_value_for_constraint = true}> {
 public:
  /// "LeToEqConstraintsPass".
  [[nodiscard]] std::string debug() const override { return "LeToEqConstraintsPass"; }
  /// "le-to-eq-constraints".
  [[nodiscard]] Result<std::string> name() const override { return "le-to-eq-constraints"; }
  /// {"min-value-for-constraint"}.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override {
    return std::vector<std::string>{"min-value-for-constraint"};
  }

  /// Rewrites the "<=" constraints in collection order; DidTransform when there was one,
  /// else DidNothing. Every "<=" constraint is checked before any slack is made; the first
  /// error, in collection order and for each constraint in this order, is returned unwrapped:
  /// - `Internal` "required cache does not exist or is malformed." without a usable entry;
  /// - `NoConstraintForKey` "cache does not contain an entry for constraint '{}'";
  /// - `InvalidBounds` (the environment's text) for a minimum or right side that is not whole;
  /// - then, wrapped by `pass_error`: "constraint '{}' cannot be met by an integer slack:
  ///   its left side can take values that are not whole numbers ({}); scale the constraint
  ///   so that its coefficients and constants are whole." when the left side has a
  ///   coefficient that moves it off whole numbers ("the coefficient 0.5 of 'x'"; for a
  ///   spin variable twice the coefficient counts), a Real variable that is not fixed, or in
  ///   a product term one fixed at a value that is not whole ("the Real variable 'r'"), or a
  ///   constant part that no point makes whole ("it is 0.5 plus a whole number at every
  ///   point"). A product term needs a whole coefficient.
  /// Then the slacks are made, which fails only with the environment's `VariableExists`
  /// when a name the rule keeps whole finds its slack name and its fallback taken, or with
  /// `Interrupted`.
  /// On failure the model is dropped and no slack variable stays in the environment.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// Removes the recorded slack columns (names without a column skipped), then merges equal
  /// rows, counts summed. No cache entry: the solution comes back unchanged.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
