// meta_analysis_pass.hpp: the interface of passes that look at the step list.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/base_pass.hpp"

namespace zelkmodel::transform {

class Pass;

/// A pass that reads the top-level step list of the run (also from inside a pipeline or a
/// branch) and the cache, and returns an element to cache. Only Python passes implement it.
class MetaAnalysisPass : public BasePass {
 public:
  /// A new, independently owned copy behind this interface.
  [[nodiscard]] virtual std::unique_ptr<MetaAnalysisPass> clone_box() const = 0;
  /// The element to cache under `name()`, or none when there is nothing to cache.
  [[nodiscard]] virtual Result<std::optional<AnalysisCacheElement>> run(
      std::span<const Pass> steps, const AnalysisCache& cache) const = 0;
  /// `MetaAnalysisPass` (kind 30) with `name()` and `message`; the error of `name()` when
  /// that fails.
  [[nodiscard]] ZelkModelError pass_error(std::string_view message) const;
  /// `MetaAnalysisPass` with `name()` and the display text of `error`; `error` itself when it
  /// is `Interrupted`.
  [[nodiscard]] ZelkModelError pass_error(const ZelkModelError& error) const;
  /// Null for native passes; adapters of Python passes return themselves.
  [[nodiscard]] virtual const BasePass* as_any() const noexcept { return nullptr; }
};

}  // namespace zelkmodel::transform
