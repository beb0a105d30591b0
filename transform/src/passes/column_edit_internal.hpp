// column_edit_internal.hpp: removing many columns of a solution at once.
#pragma once

#include <span>
#include <string>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::transform::internal {

/// Removes the columns named in `names`, the others keeping their order; names without a
/// column are skipped. The same as `core::Solution::remove_cols`, in one pass over the
/// columns instead of one per name. O(columns + names) expected.
void remove_columns(core::Solution& solution, std::span<const std::string> names);

}  // namespace zelkmodel::transform::internal
