#include "zelkmodel/transform/execution.hpp"

#include "execution/name_changes_internal.hpp"
#include "zelkmodel/transform/name_set.hpp"

namespace zelkmodel::transform {

namespace internal {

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

}  // namespace internal

namespace execution {

Status check_dependencies(std::span<const Pass> steps) {
  NameSet satisfied;
  for (const Pass& step : steps) {
    Result<std::string> name = step.name();
    if (!name) return std::unexpected(std::move(name.error()));
    Result<std::vector<std::string>> requirements = step.requirements();
    if (!requirements) return std::unexpected(std::move(requirements.error()));
    for (const std::string& required : *requirements) {
      if (!satisfied.contains(required)) {
        return fail(ErrorKind::Compilation, "Dependency issue: Pass '" + *name + "' requires '" +
                                                required + "', which is not satisfied.");
      }
    }
    // The name goes in before the invalidations, so a pass invalidating itself removes it.
    satisfied.insert(*name);
    Result<internal::NameChanges> changes = internal::name_changes(step);
    if (!changes) return std::unexpected(std::move(changes.error()));
    for (const std::string& stale : changes->stale) satisfied.erase(stale);
    for (const std::string& provided : changes->provided) satisfied.insert(provided);
  }
  return {};
}

}  // namespace execution

}  // namespace zelkmodel::transform
