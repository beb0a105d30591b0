// integer_to_binary_info.hpp: the cache element of the integer-to-binary expansion.
#pragma once

#include <tsl/ordered_map.h>

#include <cstdint>
#include <string>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::transform {

/// How each integer variable was expanded: value = offset + sum of weight * binary.
/// Invariant: both maps have the same keys; the weights of one variable sum to its range.
/// Maps iterate in insertion order (deterministic).
struct IntegerToBinaryInfo {
  template <class T>
  using NameMap =
      tsl::ordered_map<std::string, T, core::internal::NameHash, core::internal::NameEq>;

  /// Integer variable name -> (binary variable name -> weight).
  NameMap<NameMap<std::uint64_t>> varmap;
  /// Integer variable name -> its lower bound.
  NameMap<std::int64_t> offsetmap;
};

}  // namespace zelkmodel::transform
