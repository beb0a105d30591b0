// column_edit_internal.hpp: removing many columns of a solution at once, merging its rows.
#pragma once

#include <span>
#include <string>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::transform::internal {

/// Removes the columns named in `names`, the others keeping their order; names without a
/// column are skipped. The same as `core::Solution::remove_cols`, in one pass over the
/// columns instead of one per name. O(columns + names) expected.
void remove_columns(core::Solution& solution, std::span<const std::string> names);

/// `solution.aggregate()` of a solution whose columns and per-row lists the pass checked or
/// built: only an interruption can fail it, any other failure is an internal fault.
[[nodiscard]] Status merge_rows(core::Solution& solution);

}  // namespace zelkmodel::transform::internal
