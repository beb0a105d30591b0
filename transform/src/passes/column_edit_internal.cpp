/*
 * Edits solutions in bulk for the passes: it drops many columns by rebuilding the column map once,
 * and merges rows while treating unexpected failures as internal faults.
 */
#include "passes/column_edit_internal.hpp"

#include <string_view>
#include <unordered_set>

#include "zelkmodel/core/internal/name_key.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform::internal {

void remove_columns(core::Solution& solution, std::span<const std::string> names) {
  std::unordered_set<std::string_view, core::internal::NameHash, core::internal::NameEq> doomed;
  doomed.reserve(names.size());
  for (const std::string& name : names) {
    // Absent names are left out and repeated ones collapse in the set, so its size never exceeds
    // the column count and the subtraction in the reserve below cannot wrap. The views point into
    // `names`, which outlives the set.
    if (solution.columns.contains(name)) doomed.insert(name);
  }
  if (doomed.empty()) return;
  core::ColumnMap kept;
  kept.reserve(solution.columns.size() - doomed.size());
  for (auto it = solution.columns.begin(); it != solution.columns.end(); ++it) {
    if (!doomed.contains(it->first)) kept.emplace(it->first, std::move(it.value()));
  }
  solution.columns = std::move(kept);
}

Status merge_rows(core::Solution& solution) {
  Status st = solution.aggregate();
  if (!st && st.error().kind() != ErrorKind::Interrupted) {
    error::internal_fault("merging the rows of a solution failed");
  }
  return st;
}

}  // namespace zelkmodel::transform::internal
