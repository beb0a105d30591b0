// slack_variables.hpp: the cache element of the inequality-to-equality rewriting.
#pragma once

#include <string>
#include <vector>

namespace zelkmodel::transform {

/// The slack variables a rewriting created, in creation order.
struct SlackVariables {
  std::vector<std::string> names;
};

}  // namespace zelkmodel::transform
