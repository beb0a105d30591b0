// max_bias_analysis.hpp: the analysis "max-bias", the largest absolute coefficient of the
// objective.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/native_pass.hpp"

namespace zelkmodel::transform {

/// The largest absolute coefficient among the objective's linear, quadratic and
/// higher-order terms, from 0.0; the constant and the constraints play no part, NaN
/// coefficients are ignored, an infinite one gives infinity.
///
/// Pre: none. Caches: a `MaxBias`, always (0.0 for an objective without terms).
class MaxBiasAnalysis final : public NativePass<AnalysisPass, MaxBiasAnalysis> {
 public:
  /// "MaxBiasAnalysis".
  [[nodiscard]] std::string debug() const override { return "MaxBiasAnalysis"; }
  /// "max-bias".
  [[nodiscard]] Result<std::string> name() const override { return "max-bias"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// The value; fails only with `Interrupted`, when the cancellation check stops it.
  /// O(terms of the objective).
  [[nodiscard]] Result<std::optional<AnalysisCacheElement>> run(
      const core::Model& model, const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
