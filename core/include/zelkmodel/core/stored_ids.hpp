// stored_ids.hpp: the walk over the variable ids an expression's stores hold, for code that
// checks or collects those variables without the term walk's work per term.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {

/// A visitor of `for_each_stored_id`: called with each id, it returns false to stop the walk.
template <class F>
concept StoredIdVisitor =
    std::invocable<F&, VarId> && std::convertible_to<std::invoke_result_t<F&, VarId>, bool>;

/// Calls `visit(id)` for every id `e` stores, zero coefficients included: the linear ids
/// ascending; per quadratic row that holds entries (rows ascending) the row's id, then its
/// columns ascending; the ids of each higher-order key (ascending, repeats kept) in store
/// order. A row's id comes once, before its columns, so a walk that notes first appearances
/// sees them in the order of the terms; other repeats are passed on. Stops at the first
/// `visit` that returns false; returns whether the walk ran to the end. Reads no
/// environment. O(ids passed).
template <StoredIdVisitor Visit>
bool for_each_stored_id(const Expression& e, Visit&& visit) {
  for (const OneVarTerm& t : e.linear_part()) {
    if (!visit(t.idx)) return false;
  }
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      if (row.neighborhood.empty()) continue;
      if (!visit(row.idx)) return false;
      for (const OneVarTerm& t : row.neighborhood) {
        if (!visit(t.idx)) return false;
      }
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry entry : e.higher_order_part()->iter_contrib()) {
      for (const VarId id : entry.ids) {
        if (!visit(id)) return false;
      }
    }
  }
  return true;
}

/// How many ids `for_each_stored_id` passes when it runs to the end. O(quadratic rows +
/// higher-order entries).
[[nodiscard]] inline std::size_t num_stored_ids(const Expression& e) {
  std::size_t n = e.linear_part().size();
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      if (!row.neighborhood.empty()) n += 1 + row.neighborhood.size();
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry entry : e.higher_order_part()->iter_contrib()) {
      n += entry.ids.size();
    }
  }
  return n;
}

/// The largest id `for_each_stored_id` passes; nullopt when it passes none. Reads only the
/// last id of each sorted list. O(quadratic rows + higher-order entries).
[[nodiscard]] inline std::optional<VarId> max_stored_id(const Expression& e) {
  std::optional<VarId> out;
  const auto take = [&out](VarId id) { out = out ? std::max(*out, id) : id; };
  if (!e.linear_part().empty()) take(e.linear_part().biases().terms().back().idx);
  if (e.quadratic_part()) {
    // Columns are sorted and never below their row.
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      if (!row.neighborhood.empty()) take(row.neighborhood.terms().back().idx);
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry entry : e.higher_order_part()->iter_contrib()) {
      if (!entry.ids.empty()) take(entry.ids.back());
    }
  }
  return out;
}

}  // namespace zelkmodel::core
