/*
 * Looks up an expression's stored ids in an environment and fails with the absent id in decimal.
 */
#include <optional>
#include <string>

#include "zelkmodel/core/ops/utils.hpp"
#include "zelkmodel/core/stored_ids.hpp"

namespace zelkmodel::core::ops::utils {

Status check_stored_ids(const Environment& env, const Expression& e) {
  std::optional<VarId> missing;
  for_each_stored_id(e, [&](VarId id) {
    if (env.find(id) != nullptr) return true;
    missing = id;
    return false;
  });
  // An expression that stores no ids leaves this empty and passes.
  if (missing) return fail(ErrorKind::VariableNotExisting, std::to_string(*missing));
  return {};
}

}  // namespace zelkmodel::core::ops::utils
