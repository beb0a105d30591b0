/*
 * Brings a model to the wanted sense by negating its objective, since maximizing f is the same as
 * minimizing -f. backwards negates the objective values and flips the sense again.
 */
#include "zelkmodel/transform/passes/change_sense_pass.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace zelkmodel::transform {

std::string ChangeSensePass::debug() const {
  return sense_ == types::Sense::Minimize ? "ChangeSensePass { sense: Min }"
                                          : "ChangeSensePass { sense: Max }";
}

Result<TransformationOutcome> ChangeSensePass::run(core::Model model, const AnalysisCache&) const {
  if (model.sense == sense_) {
    return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidNothing};
  }
  model.objective.mul_assign(-1.0);
  model.sense = sense_;
  return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidTransform};
}

// Does not consult the cache or the pass's own sense, so it is right just for solutions of a model
// that run really changed. For example, a value of -5 found while minimizing comes back as 5 with
// sense Maximize.
Result<core::Solution> ChangeSensePass::backwards(core::Solution solution,
                                                  const AnalysisCache&) const {
  if (std::optional<std::vector<double>> values = solution.obj_values()) {
    for (double& v : *values) v = -v;
    solution.set_obj_values(std::move(values));
  }
  solution.set_sense(solution.sense() == types::Sense::Minimize ? types::Sense::Maximize
                                                                : types::Sense::Minimize);
  return solution;
}

}  // namespace zelkmodel::transform
