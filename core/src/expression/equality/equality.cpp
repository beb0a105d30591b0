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

// Every term of a's walk is found in b through `ids` (a's ids to b's, the environments being
// equal by content), with an equal coefficient. Terms over variables removed from a's
// environment are absent.
bool terms_match_towards(const Expression& a, const Expression& b, const std::vector<VarId>& ids) {
  std::vector<VarId> mapped;
  for (const ExprTerm& term : a.items()) {
    const std::span<const VarId> term_ids = term.ids();
    if (term_ids.empty()) {
      if (term.bias() != b.offset()) return false;
      continue;
    }
    mapped.clear();
    bool removed = false;
    for (const VarId id : term_ids) {
      const VarId theirs = id < ids.size() ? ids[id] : ArcEnv::kNoVariable;
      if (theirs == ArcEnv::kNoVariable) {
        removed = true;
        break;
      }
      mapped.push_back(theirs);
    }
    if (!removed && term.bias() != coefficient_in(b, mapped)) return false;
  }
  return true;
}

bool contents_match_towards(const Expression& a, const Expression& b, EnvMatchCache& envs) {
  const std::vector<VarId>* ids = envs.match(a.env(), b.env());
  return ids != nullptr && terms_match_towards(a, b, *ids);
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

const std::vector<VarId>* EnvMatchCache::match(const ArcEnv& a, const ArcEnv& b) {
  const auto [it, fresh] = seen_.try_emplace(Pair{a.id(), b.id()});
  if (fresh) it->second.equal = a.equal_contents(b, it->second.ids);
  return it->second.equal ? &it->second.ids : nullptr;
}

}  // namespace zelkmodel::core
