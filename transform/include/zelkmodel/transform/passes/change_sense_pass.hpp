// change_sense_pass.hpp: the pass "change-sense", which brings a model to a sense by
// negating its objective.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/transform/invalidating_pass.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::transform {

/// Pre: none. Post: the model's sense is `sense`; a model that had the other sense has its
/// objective multiplied by -1.0 (constraints untouched). Caches: nothing.
/// Stale: "specs" and "check-specs" (the sense); negating keeps every coefficient's size, so
/// "max-bias" holds.
class ChangeSensePass final : public InvalidatingPass<ChangeSensePass, StaleAnalyses{}> {
 public:
  explicit ChangeSensePass(types::Sense sense) : sense_(sense) {}

  /// "ChangeSensePass { sense: Min }" or "ChangeSensePass { sense: Max }".
  [[nodiscard]] std::string debug() const override;
  /// "change-sense".
  [[nodiscard]] Result<std::string> name() const override { return "change-sense"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// DidNothing, the model unchanged, when it has `sense` already; else DidTransform.
  /// Never fails.
  [[nodiscard]] Result<TransformationOutcome> run(core::Model model,
                                                  const AnalysisCache& cache) const override;
  /// Negates the objective values, when present, and toggles the solution's sense. The
  /// engine calls it only after a DidTransform.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const override;

  [[nodiscard]] types::Sense sense() const noexcept { return sense_; }

 private:
  types::Sense sense_;
};

}  // namespace zelkmodel::transform
