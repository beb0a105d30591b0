// ops/utils.hpp: what evaluations check and fill before they read values: the variables an
// expression stores, and a dense sample from a sample given by name.
#pragma once

#include <vector>

#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/try_index.hpp"

namespace zelkmodel::core::ops::utils {

/// Writes the value of every variable of `env` to `dense` at the variable's id, in the
/// environment's order: `sample.try_index` of the variable's name, or, for an inverted twin,
/// 1.0 minus the value under the name of the variable its link names (a twin's own name is
/// never asked for). `dense` first grows with 0.0 to one past the largest id `env` holds
/// (never shrinks), so positions without a variable keep what they hold. The first error of
/// `sample` is returned unchanged, positions written before it keep their values; a twin
/// without a link fails with `InvalidInversion`, one whose linked variable was removed with
/// `VariableNotExisting` (that id). The caller holds `env`'s read lock. O(variables).
[[nodiscard]] Status fill_dense_sample(const Environment& env, const TryIndex& sample,
                                       std::vector<double>& dense);

/// `VariableNotExisting` (the id in decimal, as `VarRef::check_living` words it) for the first
/// id of `for_each_stored_id` that `env` does not hold. The caller holds `env`'s read lock.
/// O(stored ids).
[[nodiscard]] Status check_stored_ids(const Environment& env, const Expression& e);

}  // namespace zelkmodel::core::ops::utils
