// name_changes_internal.hpp: what a step does to the set of satisfied names, besides adding
// its own name; shared by the dependency check and the pipeline's bookkeeping.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/name_set.hpp"
#include "zelkmodel/transform/pass.hpp"

namespace zelkmodel::transform::internal {

struct NameChanges {
  std::vector<std::string> stale;  // a transformation's invalidations
  NameSet provided;                // a pipeline's `satisfies`
};

/// The changes of `step`: read from a transformation or a pipeline, none for other kinds.
[[nodiscard]] Result<NameChanges> name_changes(const Pass& step);

}  // namespace zelkmodel::transform::internal
