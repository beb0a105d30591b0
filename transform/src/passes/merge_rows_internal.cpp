/*
 * Aggregates a solution in place and splits the failures: an interruption returns to the caller,
 * others raise an internal fault.
 */
#include "passes/merge_rows_internal.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform::internal {

Status merge_rows(core::Solution& solution) {
  Status st = solution.aggregate();
  if (!st && st.error().kind() != ErrorKind::Interrupted) {
    error::internal_fault("merging the rows of a solution failed");
  }
  return st;
}

}  // namespace zelkmodel::transform::internal
