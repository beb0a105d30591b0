// integer_to_binary_pass.hpp: the pass "integer-to-binary", which expands every integer
// variable into weighted binary variables.
//
//   // n in [0, 10] becomes n_b0 + 2 n_b1 + 4 n_b2 + 3 n_b3
//   IntegerToBinaryPass::weights(10);  // {1, 2, 4, 3}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelkmodel/transform/invalidating_pass.hpp"

namespace zelkmodel::transform {

/// Replaces every Integer variable x in [l, u] by l + sum of c_i b_i over new Binary
/// variables b_i named "{x}_b{i}", with the `weights` of the range u - l.
///
/// Pre: every Integer variable of the environment is bounded on both sides, with whole
/// bounds, l <= u and u - l < 2^62.
/// Post: the environment holds no Integer variable; a variable with l == u is replaced by
/// the constant l and gets no binary variable.
/// Caches: an `IntegerToBinaryInfo` under "integer-to-binary" (per integer variable, in
/// environment order, its offset l and its binary variables with their weights), only when
/// an Integer variable was found.
/// Stale: all four analyses: the weights scale objective and left-side coefficients, and
/// the variable types change.
class IntegerToBinaryPass final
    : public InvalidatingPass<IntegerToBinaryPass,
                              StaleAnalyses{.min_value_for_constraint = true, .max_bias = true}> {
 public:
  /// The weights of a range r: 1, 2, 4, ..., 2^(k-1), then r - 2^k + 1, where k is the
  /// index of r's highest set bit; k + 1 weights summing to r. Precondition: 1 <= r < 2^62
  /// (an internal fault otherwise).
  /// Example: 10 gives {1, 2, 4, 3}; 7 gives {1, 2, 4}; 1 gives {1}.
  [[nodiscard]] static std::vector<std::uint64_t> weights(std::uint64_t range);

  /// "IntegerToBinaryPass".
  [[nodiscard]] std::string debug() const override { return "IntegerToBinaryPass"; }
  /// "integer-to-binary".
  [[nodiscard]] Result<std::string> name() const override { return "integer-to-binary"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// Expands the Integer variables in environment order; the cache is not read. DidNothing,
  /// with the model unchanged, without Integer variables. Errors, returned unwrapped:
  /// - `Internal` "Integer variable '{}' cannot be unbounded at {} for this pass." with
  ///   "lower", "upper" or "lower and upper";
  /// - `Internal` "Integer variable '{}' has an upper bound below its lower bound." and
  ///   "Integer variable '{}' has bounds this pass cannot expand." (not finite, not whole,
  ///   beyond the signed 64-bit range, or a range of 2^62 or more);
  /// - the errors of the core (a binary name that is taken: `VariableExists`).
  /// On failure the model is dropped; binary variables already created stay.
  /// Only the expressions holding an expanded variable are rewritten per variable.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// Per recorded integer variable: its column becomes offset + sum of weight x binary
  /// column (an Integer column, replacing one in place, else appended) and the binary
  /// columns are removed; then equal rows are merged, counts summed. A recorded binary
  /// variable without a column fails with `pass_error` "solution has no column for binary
  /// variable '{}' of integer variable '{}'." before anything changes. No cache entry: the
  /// solution comes back unchanged, not merged. O(rows x binary columns + columns).
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace zelkmodel::transform
