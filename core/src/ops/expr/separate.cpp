/*
 * Splits an expression in two: terms that contain at least one of the given variables go to the
 * first result, the remaining terms and the offset to the second. The variables are validated up
 * front, then their sorted ids decide the side of each term. Zero coefficients are dropped on the
 * way.
 */
#include <algorithm>
#include <vector>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {

Result<std::pair<Expression, Expression>> Expression::separate(std::span<const VarRef> vars) const {
  for (const VarRef& v : vars) {
    if (v.env_id() != env_id()) return fail(ErrorKind::DifferentEnvironments);
  }
  // A second pass, so that a foreign variable anywhere in the list is reported ahead of a removed
  // one.
  for (const VarRef& v : vars) {
    if (Status living = v.check_living(); !living)
      return std::unexpected(std::move(living.error()));
  }
  std::vector<VarId> chosen;
  chosen.reserve(vars.size());
  for (const VarRef& v : vars) chosen.push_back(v.id());
  // Sorted for the binary search below; duplicates do no harm.
  std::ranges::sort(chosen);
  const auto is_chosen = [&chosen](VarId id) { return std::ranges::binary_search(chosen, id); };

  std::pair<Expression, Expression> out{Expression(env_), Expression(env_, offset_)};
  const auto side = [&out](bool with) -> Expression& { return with ? out.first : out.second; };
  for (const OneVarTerm& t : linear_) {
    if (t.bias != 0.0) side(is_chosen(t.idx)).linear_part().add(t.idx, t.bias);
  }
  if (quadratic_) {
    for (const TwoVarTerm& row : quadratic_->adj()) {
      const bool row_chosen = is_chosen(row.idx);
      for (const OneVarTerm& t : row.neighborhood) {
        if (t.bias == 0.0) continue;
        // One chosen id is enough: choosing x in 2xy + 3y + 5 gives 2xy and 3y + 5.
        auto& q = side(row_chosen || is_chosen(t.idx)).quadratic_part();
        // Created on the first term only, so a side without quadratic terms has no quadratic part.
        if (!q) q.emplace();
        q->add(row.idx, t.idx, t.bias);
      }
    }
  }
  if (higher_order_) {
    for (const HigherOrder::Entry e : higher_order_->iter_contrib()) {
      if (e.bias == 0.0) continue;
      auto& h = side(std::ranges::any_of(e.ids, is_chosen)).higher_order_part();
      if (!h) h.emplace();
      h->add(e.ids, e.bias);
    }
  }
  return out;
}

}  // namespace zelkmodel::core
