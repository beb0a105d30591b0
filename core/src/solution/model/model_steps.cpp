// The solution operations that end in an evaluation against a model.
#include "model/evaluation/evaluate.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {

Result<Solution> Solution::from_random(std::size_t n, std::optional<std::uint64_t> seed,
                                       const Model& model) {
  // The variables and the sense both come from the model, so the drawn columns are those the
  // evaluation is about.
  Result<Solution> drawn = from_random(n, seed, model.env(), model.sense);
  if (!drawn) return drawn;
  return internal::evaluate_taking(model, std::move(*drawn));
}

Result<Solution> Solution::merge_many(std::span<const Solution> solutions, const Model& model) {
  Result<Solution> merged = merge_many(solutions);
  // An error passes through as it is, and an empty span returns the empty solution without
  // evaluating it against the model.
  if (!merged || solutions.empty()) return merged;
  return internal::evaluate_taking(model, std::move(*merged));
}

}  // namespace zelkmodel::core
