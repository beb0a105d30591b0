// binary_spin_pass.hpp: the pass "binary-spin", which replaces every variable of one
// two-valued kind by a new variable of the other kind.
//
//   BinarySpinPass to_binary(types::Vtype::Binary, "b");
//   // spin a becomes binary b_a with a = 1 - 2 b_a; a solution's column b_a maps back to a
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/transform/invalidating_pass.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::transform {

/// Target Binary: every Spin variable s becomes a new Binary variable b, s = 1 - 2b.
/// Target Spin: every Binary variable b becomes a new Spin variable s, b = (1 - s)/2, and
/// its inverted twin ~b, if any, is replaced too, ~b = (1 + s)/2.
///
/// Pre: none; the target is checked by `run` (only Binary and Spin).
/// Post: the environment holds no variable of the replaced kind (used or not); the new
/// variables are named "{prefix}_{old name}", or, when that name is taken, that name,
/// "_" and the Sqids code of the old variable's id; they have their kind's default bounds.
/// Caches: a `BinarySpinInfo` under "binary-spin" (old name -> new name, in environment
/// order), only when something was replaced.
/// Stale: all four analyses: the substitution scales coefficients and shifts left sides,
/// and the variable types change.
class BinarySpinPass final
    : public InvalidatingPass<BinarySpinPass,
                              StaleAnalyses{.min_value_for_constraint = true, .max_bias = true}> {
 public:
  /// `prefix` absent: "x" for target Binary, "s" for target Spin.
  explicit BinarySpinPass(types::Vtype vtype, std::optional<std::string> prefix = std::nullopt)
      : vtype_(vtype), prefix_(std::move(prefix)) {}

  /// `BinarySpinPass { vtype: Binary, prefix: Some("b") }`, `prefix: None` without one.
  [[nodiscard]] std::string debug() const override;
  /// "binary-spin".
  [[nodiscard]] Result<std::string> name() const override { return "binary-spin"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// Replaces the variables of the old kind in environment order; the cache is not read.
  /// DidNothing, with the model unchanged, when the environment holds none. Errors wrapped
  /// by `pass_error`: an unsupported target ("Vtype 'Integer' not supported."); a new name
  /// that is taken even after the fallback or breaks the name rule; substitution errors.
  /// On failure the model is dropped; variables already created stay in its environment.
  /// Only the expressions holding a replaced variable are rewritten per variable.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// For each recorded pair in order: a column of the new kind under the new name becomes a
  /// column of the old kind under the old name (replacing one in place, else appended), and
  /// the new name's column is removed. A missing column, or one of another kind, converts
  /// nothing. No cache entry: the solution comes back unchanged. Fails only with
  /// `Interrupted`, when the cancellation check stops it. O(rows x pairs + columns).
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;

  [[nodiscard]] types::Vtype vtype() const noexcept { return vtype_; }
  [[nodiscard]] const std::optional<std::string>& prefix() const noexcept { return prefix_; }

 private:
  types::Vtype vtype_;
  std::optional<std::string> prefix_;
};

}  // namespace zelkmodel::transform
