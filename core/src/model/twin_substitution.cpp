/*
 * Turns a replacement r for a binary variable into one for its inverted twin, 1 - r, giving
 * nullopt when the target isn't binary or either variable is absent from the environment.
 */
#include "zelkmodel/core/twin_substitution.hpp"

#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

std::optional<TwinSubstitution> twin_substitution(const VarRef& target,
                                                  const Expression& replacement) {
  std::optional<VarId> twin;
  {
    const ArcEnv::ReadGuard env = target.env().read();
    const Variable* v = env->find(target.id());
    if (v == nullptr || v->vtype != Vtype::Binary || !v->inverted) return std::nullopt;
    // The link may outlive the twin, so the twin itself is looked up too.
    if (env->find(*v->inverted) == nullptr) return std::nullopt;
    twin = v->inverted;
  }
  return TwinSubstitution{VarRef(target.env(), *twin), ops::expr::sub(1.0, replacement)};
}

}  // namespace zelkmodel::core
