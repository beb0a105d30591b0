#include <algorithm>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/twin_substitution.hpp"

namespace zelkmodel::core {
namespace {

bool holds_term_over(const Expression& e, VarId id) {
  for (const ExprTerm& t : e.items()) {
    if (std::ranges::find(t.ids(), id) != t.ids().end()) return true;
  }
  return false;
}

}  // namespace

Status Model::substitute(const VarRef& target, const Expression& replacement) {
  // Looked up first: once the target is removed its link cannot be followed.
  std::optional<TwinSubstitution> twin = twin_substitution(target, replacement);
  Result<Expression> substituted = objective.substitute(target, replacement);
  if (!substituted) return std::unexpected(std::move(substituted.error()));
  objective = std::move(*substituted);
  if (Status st = constraints.substitute(target, replacement); !st) return st;
  // `contains` reads the environment, so it runs before the write lock is taken.
  if (replacement.contains(target)) return {};
  // A replacement over the twin still depends on the target through the twin's link.
  if (twin && holds_term_over(replacement, twin->twin.id())) return {};
  {
    const ArcEnv::WriteGuard env = target.env().write();
    if (env->find(target.id()) != nullptr) env->remove(target.id());
  }
  if (!twin) return {};
  return substitute(twin->twin, twin->replacement);
}

}  // namespace zelkmodel::core
