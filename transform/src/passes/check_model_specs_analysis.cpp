/*
 * Stops a run when the model does not satisfy the given specs. It acts purely as a gate: success
 * yields an empty optional, so no result is offered to the cache.
 */
#include "zelkmodel/transform/passes/check_model_specs_analysis.hpp"

namespace zelkmodel::transform {

std::string CheckModelSpecsAnalysis::debug() const {
  return "CheckModelSpecsAnalysis { specs: " + specs_.debug() + " }";
}

Result<std::optional<AnalysisCacheElement>> CheckModelSpecsAnalysis::run(
    const core::Model& model, const AnalysisCache&) const {
  const Result<bool> met = model.satisfies(specs_);
  if (!met) return std::unexpected(met.error());
  if (!*met) return std::unexpected(pass_error("model specs do not match the requirements."));
  return std::optional<AnalysisCacheElement>();
}

}  // namespace zelkmodel::transform
