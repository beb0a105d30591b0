// action_type.hpp: what one executed step did, as the execution log records it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::transform {

/// The action recorded for a step. The numbers are stable (the Python class mirrors them).
enum class ActionType : std::uint8_t {
  /// A transformation changed the model and returned nothing to cache.
  DidTransform = 0,
  /// An analysis or meta-analysis returned an element, which was cached.
  DidAnalysis = 1,
  /// A transformation changed the model and returned an element, which was cached.
  DidAnalysisTransform = 2,
  /// A conditional pass ran one of its branches.
  DidIfElse = 3,
  /// A pipeline ran.
  DidPipeline = 4,
  /// A pass left the model unchanged and cached nothing.
  DidNothing = 5,
};

/// The member's name ("DidTransform", ...).
[[nodiscard]] std::string_view text(ActionType action) noexcept;

}  // namespace zelkmodel::transform
