// transformation_pass.hpp: the interface of passes that change the model.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/base_pass.hpp"
#include "zelkmodel/transform/transformation_outcome.hpp"

namespace zelkmodel::transform {

/// A pass that takes a model over and returns it changed (or unchanged), and maps solutions
/// of the changed model back. Passes report failures as values, usually through
/// `pass_error`; the engine passes them on unchanged.
class TransformationPass : public BasePass {
 public:
  /// A new, independently owned copy behind this interface.
  [[nodiscard]] virtual std::unique_ptr<TransformationPass> clone_box() const = 0;
  /// Names of cache entries this pass makes stale (used by the dependency bookkeeping only;
  /// the engine never removes entries). Fails only as `name` may.
  [[nodiscard]] virtual Result<std::vector<std::string>> invalidates() const = 0;
  /// Transforms `model`, reading `cache`. The outcome's action must be DidTransform or
  /// DidNothing.
  [[nodiscard]] virtual Result<TransformationOutcome> run(core::Model model,
                                                          const AnalysisCache& cache) const = 0;
  /// Maps `solution` of the transformed model back to the model before this pass, reading
  /// the cache of the run.
  [[nodiscard]] virtual Result<core::Solution> backwards(core::Solution solution,
                                                         const AnalysisCache& cache) const = 0;
  /// `TransformationPass` (kind 27) with `name()` and `message`; the error of `name()` when
  /// that fails.
  [[nodiscard]] ZelkModelError pass_error(std::string_view message) const;
  /// `TransformationPass` with `name()` and the display text of `error`; `error` itself when it
  /// is `Interrupted`.
  [[nodiscard]] ZelkModelError pass_error(const ZelkModelError& error) const;
  /// Null for native passes; the adapters of Python passes return themselves, so that the
  /// Python layer can reach the object behind them.
  [[nodiscard]] virtual const BasePass* as_any() const noexcept { return nullptr; }
};

}  // namespace zelkmodel::transform
