// stored_ids_internal.hpp: the variable ids held in an expression's stores.
#pragma once

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::transform::internal {

/// Calls `f(id)` for each id of each stored entry, zero entries included: linear ids, then
/// per quadratic entry its row and column, then the ids of each higher-order key. Rows
/// without entries yield nothing, as they hold no term. Repeats are passed on.
template <class F>
void for_each_stored_id(const core::Expression& e, F&& f) {
  for (const core::OneVarTerm& t : e.linear_part()) f(t.idx);
  if (e.quadratic_part()) {
    for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const core::OneVarTerm& t : row.neighborhood) {
        f(row.idx);
        f(t.idx);
      }
    }
  }
  if (e.higher_order_part()) {
    for (const core::HigherOrder::Entry entry : e.higher_order_part()->iter_contrib()) {
      for (const core::VarId id : entry.ids) f(id);
    }
  }
}

}  // namespace zelkmodel::transform::internal
