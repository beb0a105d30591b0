// name_set.hpp: the sets of pass names that pipelines keep.
#pragma once

#include <tsl/ordered_set.h>

#include <string>

#include "zelkmodel/core/internal/keyed_hash.hpp"

namespace zelkmodel::transform {

/// A set of names that iterates in insertion order, so that every report and debug text
/// built from it is the same run after run. Erasing keeps the order of the rest.
using NameSet = tsl::ordered_set<std::string, core::internal::NameHash, core::internal::NameEq>;

}  // namespace zelkmodel::transform
