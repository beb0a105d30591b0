/*
 * Checks, without running any step, that each requirement is met by the steps before it. One set
 * of satisfied names is carried through the steps in order.
 */
#include "execution/name_changes_internal.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/transform/execution.hpp"
#include "zelkmodel/transform/name_set.hpp"

namespace zelkmodel::transform::execution {

Status check_dependencies(std::span<const Pass> steps) {
  NameSet satisfied;
  for (const Pass& step : steps) {
    Result<std::string> name = step.name();
    if (!name) return std::unexpected(std::move(name.error()));
    Result<std::vector<std::string>> requirements = step.requirements();
    if (!requirements) return std::unexpected(std::move(requirements.error()));
    for (const std::string& required : *requirements) {
      // The step's own name is not in the set yet, so it cannot meet its own requirement on its
      // first appearance.
      if (!satisfied.contains(required)) {
        return fail(ErrorKind::Compilation, "Dependency issue: Pass '" + error::quote(*name) +
                                                "' requires '" + error::quote(required) +
                                                "', which is not satisfied.");
      }
    }
    // The name goes in before the invalidations, so a pass invalidating itself removes it.
    satisfied.insert(*name);
    Result<internal::NameChanges> changes = internal::name_changes(step);
    if (!changes) return std::unexpected(std::move(changes.error()));
    // A stale name stays unmet until a later step restores it: after "specs" and then a pass
    // invalidating it, a step requiring "specs" fails.
    for (const std::string& stale : changes->stale) satisfied.erase(stale);
    for (const std::string& provided : changes->provided) satisfied.insert(provided);
  }
  return {};
}

}  // namespace zelkmodel::transform::execution
