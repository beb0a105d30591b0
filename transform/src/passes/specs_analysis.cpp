#include "zelkmodel/transform/passes/specs_analysis.hpp"

namespace zelkmodel::transform {

std::unique_ptr<AnalysisPass> SpecsAnalysis::clone_box() const {
  return std::make_unique<SpecsAnalysis>(*this);
}

Result<std::optional<AnalysisCacheElement>> SpecsAnalysis::run(const core::Model& model,
                                                               const AnalysisCache&) const {
  Result<types::Specs> specs = model.specs();
  if (!specs) return std::unexpected(std::move(specs.error()));
  return AnalysisCacheElement(std::move(*specs));
}

}  // namespace zelkmodel::transform
