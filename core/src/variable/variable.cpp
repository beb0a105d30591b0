/*
 * Builds a variable from a name, a type and optional bounds; bounds that concretize refuses come
 * back as its error, and no inverted twin is set.
 */
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {

Result<Variable> Variable::create(std::string_view name, Vtype vtype,
                                  const std::optional<LazyBounds>& bounds) {
  Result<Bounds> b = concretize(bounds, vtype);
  if (!b) return std::unexpected(std::move(b.error()));
  return Variable{VarName(name), vtype, *b, std::nullopt};
}

}  // namespace zelkmodel::core
