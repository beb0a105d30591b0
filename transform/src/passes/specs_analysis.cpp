/*
 * Computes the model's specs and returns them as a cache element, handing on the error if that
 * fails; the cache argument goes unread.
 */
#include "zelkmodel/transform/passes/specs_analysis.hpp"

namespace zelkmodel::transform {

Result<std::optional<AnalysisCacheElement>> SpecsAnalysis::run(const core::Model& model,
                                                               const AnalysisCache&) const {
  Result<types::Specs> specs = model.specs();
  if (!specs) return std::unexpected(std::move(specs.error()));
  return AnalysisCacheElement(std::move(*specs));
}

}  // namespace zelkmodel::transform
