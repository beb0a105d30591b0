// stored_ids.hpp: the ids an expression stores, walked without the core's iterator.
#pragma once

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::translate::internal {

/// Calls `visit(id)` for every id `e` stores, zero coefficients included, in the order of the
/// core's stored-ids walk (linear ids; per quadratic entry its row, then its column; the ids of
/// each higher-order key), except that a row's id comes once, before its first entry, rather
/// than with each entry: walks that note first appearances see the same order. Stops at the
/// first `visit` that returns false; returns whether the walk ran to the end.
template <class Visit>
bool for_each_stored_id(const core::Expression& e, Visit&& visit) {
  for (const core::OneVarTerm& t : e.linear_part()) {
    if (!visit(t.idx)) return false;
  }
  if (e.quadratic_part()) {
    for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
      if (row.neighborhood.empty()) continue;
      if (!visit(row.idx)) return false;
      for (const core::OneVarTerm& t : row.neighborhood) {
        if (!visit(t.idx)) return false;
      }
    }
  }
  if (e.higher_order_part()) {
    for (const core::HigherOrder::Entry h : *e.higher_order_part()) {
      for (const core::VarId id : h.ids) {
        if (!visit(id)) return false;
      }
    }
  }
  return true;
}

}  // namespace zelkmodel::translate::internal
