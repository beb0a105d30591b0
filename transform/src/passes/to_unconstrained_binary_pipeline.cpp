/*
 * Builds a fixed sequence of ten passes, opening with a check of the model's specs and closing
 * with the conversion of equality constraints to penalties. Analyses are interleaved with the
 * rewriting passes, so each one describes the model as it stands at its place in the list; moving
 * a step changes what the analyses see.
 */
#include "zelkmodel/transform/passes/to_unconstrained_binary_pipeline.hpp"

#include <memory>
#include <vector>

#include "zelkmodel/transform/passes/binary_spin_pass.hpp"
#include "zelkmodel/transform/passes/change_sense_pass.hpp"
#include "zelkmodel/transform/passes/check_model_specs_analysis.hpp"
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "zelkmodel/transform/passes/ge_to_le_constraints_pass.hpp"
#include "zelkmodel/transform/passes/integer_to_binary_pass.hpp"
#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"
#include "zelkmodel/transform/passes/specs_analysis.hpp"

namespace zelkmodel::transform {

Pipeline ToUnconstrainedBinaryPipeline::create(double penalty_factor) {
  types::Specs required;
  // Constraints may be linear at most, and the square of a linear expression stays within degree
  // two.
  required.max_constraint_degree = 1;
  required.vtypes =
      types::VtypeSet{types::Vtype::Binary, types::Vtype::Spin, types::Vtype::Integer};
  std::vector<Pass> steps;
  steps.reserve(10);
  steps.emplace_back(std::make_unique<CheckModelSpecsAnalysis>(required));
  steps.emplace_back(std::make_unique<BinarySpinPass>(types::Vtype::Binary, "b"));
  steps.emplace_back(std::make_unique<ChangeSensePass>(types::Sense::Minimize));
  steps.emplace_back(std::make_unique<SpecsAnalysis>());
  steps.emplace_back(std::make_unique<GeToLeConstraintsPass>());
  // Placed after the >= to <= step, so it sees the constraints as that step leaves them.
  steps.emplace_back(std::make_unique<MinValueForConstraintAnalysis>());
  steps.emplace_back(std::make_unique<LeToEqConstraintsPass>());
  steps.emplace_back(std::make_unique<IntegerToBinaryPass>());
  // Runs once integers are replaced and before penalties enter the objective, so it measures
  // biases without them.
  steps.emplace_back(std::make_unique<MaxBiasAnalysis>());
  steps.emplace_back(std::make_unique<EqualityConstraintsToQuadraticPenalty>(penalty_factor));
  return Pipeline(std::move(steps), "constrained-to-unconstrained");
}

}  // namespace zelkmodel::transform
