// binary_spin_info.hpp: the cache element of the binary/spin conversion.
#pragma once

#include <tsl/ordered_map.h>

#include <expected>
#include <string>

#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::transform {

/// Which variables a binary/spin conversion replaced, and by which.
/// Invariant: (`old_vtype`, `new_vtype`) is (Spin, Binary) or (Binary, Spin).
struct BinarySpinInfo {
  /// An empty map for the conversion to `vtype`: Binary replaces Spin, Spin replaces Binary.
  /// Any other type gives the message "Vtype '{}' not supported." with the type's text.
  [[nodiscard]] static std::expected<BinarySpinInfo, std::string> try_new(types::Vtype vtype);

  /// Old variable name -> new variable name, in the order of the environment (deterministic).
  tsl::ordered_map<std::string, std::string, core::internal::NameHash, core::internal::NameEq> map;
  types::Vtype old_vtype = types::Vtype::Spin;
  types::Vtype new_vtype = types::Vtype::Binary;
};

}  // namespace zelkmodel::transform
