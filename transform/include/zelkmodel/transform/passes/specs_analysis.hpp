// specs_analysis.hpp: the analysis "specs", which caches the model's specs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/native_pass.hpp"

namespace zelkmodel::transform {

/// Pre: none. Caches: the model's `Specs` (`core::Model::specs`), always.
class SpecsAnalysis final : public NativePass<AnalysisPass, SpecsAnalysis> {
 public:
  /// "SpecsAnalysis".
  [[nodiscard]] std::string debug() const override { return "SpecsAnalysis"; }
  /// "specs".
  [[nodiscard]] Result<std::string> name() const override { return "specs"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// The specs, or the error of computing them (a model holding a removed variable).
  [[nodiscard]] Result<std::optional<AnalysisCacheElement>> run(
      const core::Model& model, const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
