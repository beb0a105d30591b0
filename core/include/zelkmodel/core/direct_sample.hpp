// direct_sample.hpp: a sample given as an insertion-ordered map from name to value.
#pragma once

#include <tsl/ordered_map.h>

#include <string>
#include <string_view>

#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/try_index.hpp"

namespace zelkmodel::core {

/// Values by variable name, in insertion order; the Python layer builds it from a dict.
class DirectSample final : public TryIndex {
 public:
  /// Stores `value` under `name`; a name given again keeps its position, the value is
  /// replaced.
  void insert(std::string name, double value) { values_.insert_or_assign(std::move(name), value); }
  [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }

  /// The value of exactly `key`, or `VariableNotExisting` carrying the key.
  [[nodiscard]] Result<double> try_index(std::string_view key) const override;

 private:
  tsl::ordered_map<std::string, double, internal::NameHash, internal::NameEq> values_;
};

}  // namespace zelkmodel::core
