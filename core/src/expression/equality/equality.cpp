#include <vector>

#include "zelkmodel/core/env_match_cache.hpp"
#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {
namespace {

// The coefficient `b` holds for the term over `ids` (ids of b's environment).
double coefficient_in(const Expression& b, std::span<const VarId> ids) {
  switch (ids.size()) {
    case 1:
      return b.linear(ids[0]);
    case 2:
      return b.quadratic(ids[0], ids[1]);
    default:
      return b.higher_order(ids);
  }
}

// Every term of a's walk is found in b by the names of its variables, with an equal
// coefficient. Terms over variables removed from a's environment are absent.
bool terms_match_towards(const Expression& a, const Expression& b) {
  const ArcEnv::ReadGuard env_a = a.env().read();
  const ArcEnv::ReadGuard env_b = b.env().read();
  std::vector<VarId> mapped;
  for (const ExprTerm& term : a.items()) {
    const std::span<const VarId> ids = term.ids();
    if (ids.empty()) {
      if (term.bias() != b.offset()) return false;
      continue;
    }
    mapped.clear();
    bool removed = false;
    for (const VarId id : ids) {
      const Variable* v = env_a->find(id);
      if (v == nullptr) {
        removed = true;
        break;
      }
      const std::optional<VarId> theirs = env_b->find_id(v->name.view());
      if (!theirs) return false;
      mapped.push_back(*theirs);
    }
    if (!removed && term.bias() != coefficient_in(b, mapped)) return false;
  }
  return true;
}

bool contents_match_towards(const Expression& a, const Expression& b, EnvMatchCache& envs) {
  return envs.equal_contents(a.env(), b.env()) && terms_match_towards(a, b);
}

}  // namespace

bool operator==(const Expression& a, const Expression& b) {
  return a.env_id() == b.env_id() && a.offset_ == b.offset_ && a.num_vars() == b.num_vars() &&
         a.linear_ == b.linear_ && a.quadratic_ == b.quadratic_ &&
         a.higher_order_ == b.higher_order_;
}

bool Expression::equal_contents(const Expression& other) const {
  EnvMatchCache envs;
  return equal_contents(other, envs);
}

bool Expression::equal_contents(const Expression& other, EnvMatchCache& envs) const {
  return contents_match_towards(*this, other, envs) && contents_match_towards(other, *this, envs);
}

bool EnvMatchCache::equal_contents(const ArcEnv& a, const ArcEnv& b) {
  const auto [it, fresh] = seen_.try_emplace(Pair{a.id(), b.id()}, false);
  if (fresh) it->second = a.equal_contents(b);
  return it->second;
}

}  // namespace zelkmodel::core
