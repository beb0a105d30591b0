#include "zelkmodel/core/model.hpp"

namespace zelkmodel::core {

Status Model::substitute(const VarRef& target, const Expression& replacement) {
  Result<Expression> substituted = objective.substitute(target, replacement);
  if (!substituted) return std::unexpected(std::move(substituted.error()));
  objective = std::move(*substituted);
  if (Status st = constraints.substitute(target, replacement); !st) return st;
  // `contains` reads the environment, so it runs before the write lock is taken.
  if (replacement.contains(target)) return {};
  const ArcEnv::WriteGuard env = target.env().write();
  if (env->find(target.id()) != nullptr) env->remove(target.id());
  return {};
}

}  // namespace zelkmodel::core
