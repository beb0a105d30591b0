/*
 * Gives each action its name from a fixed table.
 */
#include "zelkmodel/transform/action_type.hpp"

#include <array>

namespace zelkmodel::transform {

std::string_view text(ActionType action) noexcept {
  static constexpr std::array<std::string_view, 6> kNames = {"DidTransform",         "DidAnalysis",
                                                             "DidAnalysisTransform", "DidIfElse",
                                                             "DidPipeline",          "DidNothing"};
  // The table order must match the enumerators' values. A value of 6 or more gets the fallback
  // text instead of a read past the end.
  const auto i = static_cast<std::size_t>(action);
  return i < kNames.size() ? kNames[i] : std::string_view("ActionType(?)");
}

}  // namespace zelkmodel::transform
