/*
 * Collects the names a step removes or provides, leaving the unused field empty, so a caller can
 * apply both without testing the step's kind; an error from the pass is returned unchanged.
 */
#include "execution/name_changes_internal.hpp"

namespace zelkmodel::transform::internal {

Result<NameChanges> name_changes(const Pass& step) {
  NameChanges changes;
  if (const auto* t = step.get_if<TransformationPass>()) {
    Result<std::vector<std::string>> stale = t->invalidates();
    if (!stale) return std::unexpected(std::move(stale.error()));
    changes.stale = std::move(*stale);
  } else if (const auto* p = step.get_if<AbstractPipeline>()) {
    Result<NameSet> provided = p->satisfies();
    if (!provided) return std::unexpected(std::move(provided.error()));
    changes.provided = std::move(*provided);
  }
  return changes;
}

}  // namespace zelkmodel::transform::internal
