/*
 * Scans the objective for the largest absolute coefficient among terms that hold at least one
 * variable, and returns it as a cache element; constant terms do not count.
 */
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"

#include <cmath>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::transform {

Result<std::optional<AnalysisCacheElement>> MaxBiasAnalysis::run(const core::Model& model,
                                                                 const AnalysisCache&) const {
  // Stays 0.0 when the objective has no such term.
  double val = 0.0;
  core::CancelPoll poll;
  for (const core::ExprTerm& term : model.objective.items()) {
    if (poll.cancelled()) return core::interrupted();
    // The comparison is false for NaN, which is so ignored.
    if (!term.ids().empty() && std::abs(term.bias()) > val) val = std::abs(term.bias());
  }
  return AnalysisCacheElement(MaxBias{val});
}

}  // namespace zelkmodel::transform
