// variable.hpp: the record an environment stores for each variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zelkmodel/core/bounds.hpp"
#include "zelkmodel/types/var_name.hpp"

namespace zelkmodel::core {

using types::VarName;

/// A variable id inside one environment; ids are dense from 0 and never reused.
using VarId = std::uint32_t;

/// The stored record of one variable.
struct Variable {
  VarName name;
  Vtype vtype = Vtype::Binary;
  Bounds bounds;
  /// For a binary variable with a twin, the twin's id; for a twin, its binary variable's id.
  std::optional<VarId> inverted = std::nullopt;

  /// A record with the bounds completed for `vtype` and no twin; the name rule is not
  /// applied (decoders rebuild stored names as they are). Fails only with `InvalidBounds`.
  [[nodiscard]] static Result<Variable> create(std::string_view name, Vtype vtype,
                                               const std::optional<LazyBounds>& bounds);

  friend bool operator==(const Variable&, const Variable&) = default;
};

}  // namespace zelkmodel::core
