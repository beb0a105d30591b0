// transformation_outcome.hpp: what a transformation pass returns from `run`.
#pragma once

#include <optional>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/transform/action_type.hpp"
#include "zelkmodel/transform/analysis_cache_element.hpp"

namespace zelkmodel::transform {

/// The model after the pass, an optional element to cache under the pass's name, and
/// whether the model changed.
struct TransformationOutcome {
  core::Model model;
  /// Cached by the engine only when `action` is DidTransform; dropped with DidNothing.
  std::optional<AnalysisCacheElement> analysis;
  /// DidTransform when the model changed, DidNothing when it did not. The engine accepts no
  /// other action: any other is an internal fault of the run.
  ActionType action = ActionType::DidNothing;
};

}  // namespace zelkmodel::transform
