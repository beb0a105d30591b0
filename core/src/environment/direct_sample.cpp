/*
 * Looks up a value by name in a prepared map; a missing name becomes a VariableNotExisting error.
 */
#include "zelkmodel/core/direct_sample.hpp"

namespace zelkmodel::core {

Result<double> DirectSample::try_index(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return fail(ErrorKind::VariableNotExisting, std::string(key));
  return it->second;
}

}  // namespace zelkmodel::core
