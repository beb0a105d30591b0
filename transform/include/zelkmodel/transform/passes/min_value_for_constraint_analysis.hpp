// min_value_for_constraint_analysis.hpp: the analysis "min-value-for-constraint", a lower
// bound of each constraint's left side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/native_pass.hpp"

namespace zelkmodel::transform {

/// Per constraint, the sum over the terms of its left side (in the order of
/// `core::Expression::items`, the constant last), starting from -0.0:
/// - a linear term c x whose variable has finite bounds [l, u]: the smaller of c l and c u;
/// - any other term, the constant included: its coefficient when below 0.
/// Contributions that are 0.0 or NaN are skipped, so a left side without any gives -0.0.
/// Over variables taking 0 or 1 this is the sum of the negative coefficients; for a linear
/// term over an integer variable it stays a true lower bound (x >= 0 with x in [0, 10]
/// gives -10 once turned into -x <= 0), which the slack bounds of "le-to-eq-constraints"
/// rely on.
///
/// Pre: none. Caches: a `MinConstraintValues` (constraint key -> value, in collection
/// order), always, also without constraints.
class MinValueForConstraintAnalysis final
    : public NativePass<AnalysisPass, MinValueForConstraintAnalysis> {
 public:
  /// "MinValueForConstraintAnalysis".
  [[nodiscard]] std::string debug() const override { return "MinValueForConstraintAnalysis"; }
  /// "min-value-for-constraint".
  [[nodiscard]] Result<std::string> name() const override { return "min-value-for-constraint"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// The values; fails only with `Interrupted`, when the cancellation check stops it.
  /// O(terms).
  [[nodiscard]] Result<std::optional<AnalysisCacheElement>> run(
      const core::Model& model, const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
