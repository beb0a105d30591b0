// twin_link.hpp: following an inverted twin's link to its binary variable, for the operations
// that must not trust it (restored data and plain insertion can give a twin no usable link).
#pragma once

#include <string>
#include <string_view>

#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::core::ops::utils {

/// `InvalidInversion` for the twin named `name`, which carries no link.
[[nodiscard]] inline ZelkModelError unlinked_twin(std::string_view name) {
  return ZelkModelError(
      ErrorKind::InvalidInversion,
      std::string("'").append(error::quote(name)).append("' is linked to no variable"));
}

/// The variable the twin `twin` is linked to; `InvalidInversion` without a link,
/// `VariableNotExisting` (the id in decimal) when that variable was removed.
[[nodiscard]] inline Result<const Variable*> linked_variable(const Environment& env,
                                                             const Variable& twin) {
  if (!twin.inverted) return std::unexpected(unlinked_twin(twin.name.view()));
  const Variable* linked = env.find(*twin.inverted);
  if (linked == nullptr)
    return fail(ErrorKind::VariableNotExisting, std::to_string(*twin.inverted));
  return linked;
}

}  // namespace zelkmodel::core::ops::utils
