// if_else_info.hpp: the cache element that a conditional pass leaves under its name.
#pragma once

namespace zelkmodel::transform {

/// Which branch a conditional pass ran; its backward step reads it to take the same branch.
struct IfElseInfo {
  /// The value of the condition: true when the `then` branch ran.
  bool fulfilled_condition = false;
};

}  // namespace zelkmodel::transform
