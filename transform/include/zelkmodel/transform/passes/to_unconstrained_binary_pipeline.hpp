// to_unconstrained_binary_pipeline.hpp: the ready-made pipeline that turns a constrained
// model over binary, spin and integer variables into an unconstrained binary minimisation.
//
//   PassManager pm({ToUnconstrainedBinaryPipeline::create(10.0)});
//   IR ir = pm.run(std::move(model)).value();     // ir.model: binary, no constraints
//   Solution back = pm.backwards(std::move(solved), ir).value();  // the caller's variables
#pragma once

#include "zelkmodel/transform/pipeline.hpp"

namespace zelkmodel::transform {

/// Builds "constrained-to-unconstrained" (drawing one number from the pipeline counter),
/// ten steps in this order:
///  1. check-specs: constraints of degree at most 1, variables Binary, Spin or Integer;
///  2. binary-spin to Binary, prefix "b";    3. change-sense to Minimize;
///  4. specs;                                5. ge-to-le-constraints;
///  6. min-value-for-constraint;             7. le-to-eq-constraints;
///  8. integer-to-binary;                    9. max-bias;
/// 10. equality-constraints-to-quadratic-penalty with `penalty_factor` as its scaling.
/// Its `required` set is empty; "specs" and "min-value-for-constraint" are not satisfied,
/// as later steps invalidate them.
struct ToUnconstrainedBinaryPipeline {
  /// The pipeline. (Named `create` because `new` is a keyword.)
  [[nodiscard]] static Pipeline create(double penalty_factor);
};

}  // namespace zelkmodel::transform
