// evaluate.hpp: evaluating a solution that the caller gives up, for the solution operations
// whose own intermediate result is evaluated.
#pragma once

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::core::internal {

/// `model.evaluate_solution(solution)`, taking the columns and other carried fields from
/// `solution` instead of copying them.
[[nodiscard]] Result<Solution> evaluate_taking(const Model& model, Solution solution);

}  // namespace zelkmodel::core::internal
