// merge_rows_internal.hpp: merging the rows of a solution a backward step built.
#pragma once

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::transform::internal {

/// `solution.aggregate()` of a solution whose columns and per-row lists the pass checked or
/// built: only an interruption can fail it, any other failure is an internal fault.
[[nodiscard]] Status merge_rows(core::Solution& solution);

}  // namespace zelkmodel::transform::internal
