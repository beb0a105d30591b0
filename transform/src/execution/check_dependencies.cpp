#include "zelkmodel/transform/execution.hpp"
#include "zelkmodel/transform/name_set.hpp"

namespace zelkmodel::transform::execution {

Status check_dependencies(std::span<const Pass> steps) {
  NameSet satisfied;
  for (const Pass& step : steps) {
    const std::string name = step.name();
    for (const std::string& required : step.requirements()) {
      if (!satisfied.contains(required)) {
        return fail(ErrorKind::Compilation, "Dependency issue: Pass '" + name + "' requires '" +
                                                required + "', which is not satisfied.");
      }
    }
    // The name goes in before the invalidations, so a pass invalidating itself removes it.
    satisfied.insert(name);
    if (const auto* t = step.get_if<TransformationPass>()) {
      for (const std::string& stale : t->invalidates()) satisfied.erase(stale);
    } else if (const auto* p = step.get_if<AbstractPipeline>()) {
      for (const std::string& provided : p->satisfies()) satisfied.insert(provided);
    }
  }
  return {};
}

}  // namespace zelkmodel::transform::execution
