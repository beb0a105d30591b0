/*
 * Copies expressions onto another environment handle; the batch form clones the first expression's
 * environment once and lets all the copies share it.
 */
#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {

Expression Expression::deep_clone(ArcEnv env) const {
  Expression copy(*this);
  // Variable ids are copied unchanged, so `env` must give them the same meaning.
  copy.env_ = std::move(env);
  return copy;
}

Result<std::vector<Expression>> Expression::deep_clone_many(
    std::span<const Expression* const> exprs) {
  std::vector<Expression> out;
  if (exprs.empty()) return out;
  const ArcEnv& first = exprs.front()->env();
  const ArcEnv fresh = first.deep_clone();
  out.reserve(exprs.size());
  for (const Expression* e : exprs) {
    bool same = false;
    {
      const ArcEnv::ReadGuard mine = e->env().read();
      const ArcEnv::ReadGuard firsts = first.read();
      same = *mine == *firsts;
    }
    // A mismatch discards the copies made so far.
    if (!same) return fail(ErrorKind::DifferentEnvironments);
    out.push_back(e->deep_clone(fresh));
  }
  return out;
}

}  // namespace zelkmodel::core
