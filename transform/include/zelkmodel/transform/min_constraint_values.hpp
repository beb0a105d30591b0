// min_constraint_values.hpp: the cache element of the minimum-value analysis.
#pragma once

#include <tsl/ordered_map.h>

#include <string>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::transform {

/// The smallest value each constraint's left-hand side can take.
struct MinConstraintValues {
  /// Constraint name -> minimum value, in insertion order (deterministic).
  tsl::ordered_map<std::string, double, core::internal::NameHash, core::internal::NameEq> vals;
};

}  // namespace zelkmodel::transform
