// try_index.hpp: a source of sample values looked up by variable name.
#pragma once

#include <string_view>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

/// A sample given by name (a solution row, a dictionary from Python). Evaluation by name
/// asks it once per variable and passes its errors on unchanged.
class TryIndex {
 public:
  virtual ~TryIndex() = default;
  /// The value stored under exactly `key`, or an error (usually `VariableNotExisting`).
  [[nodiscard]] virtual Result<double> try_index(std::string_view key) const = 0;
};

}  // namespace zelkmodel::core
