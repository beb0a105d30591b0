// analysis_pass.hpp: the interface of passes that only read the model.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/base_pass.hpp"

namespace zelkmodel::transform {

/// A pass that reads the model and the cache and returns an element to cache.
class AnalysisPass : public BasePass {
 public:
  /// A new, independently owned copy behind this interface.
  [[nodiscard]] virtual std::unique_ptr<AnalysisPass> clone_box() const = 0;
  /// The element to cache under `name()`, or none when there is nothing to cache.
  [[nodiscard]] virtual Result<std::optional<AnalysisCacheElement>> run(
      const core::Model& model, const AnalysisCache& cache) const = 0;
  /// `AnalysisPass` (kind 28) with `name()` and `message`; the error of `name()` when
  /// that fails.
  [[nodiscard]] ZelkModelError pass_error(std::string_view message) const;
  /// `AnalysisPass` with `name()` and the display text of `error`; `error` itself when it
  /// is `Interrupted`.
  [[nodiscard]] ZelkModelError pass_error(const ZelkModelError& error) const;
  /// Null for native passes; adapters of Python passes return themselves.
  [[nodiscard]] virtual const BasePass* as_any() const noexcept { return nullptr; }
};

}  // namespace zelkmodel::transform
