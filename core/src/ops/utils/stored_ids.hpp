// stored_ids.hpp: the variable ids held in an expression's stores, for the operations that
// read those variables from the environment and must check them first.
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core::ops::utils {

/// Calls `f(id)` for each id of each stored entry, zero entries included, in store order
/// (linear, quadratic row then column, higher-order key ids); rows without entries hold no
/// term and yield nothing. Repeats are passed on.
template <class F>
void for_each_stored_id(const Expression& e, F&& f) {
  for (const OneVarTerm& t : e.linear_part()) f(t.idx);
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) {
      for (const OneVarTerm& t : row.neighborhood) {
        f(row.idx);
        f(t.idx);
      }
    }
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry entry : e.higher_order_part()->iter_contrib()) {
      for (const VarId id : entry.ids) f(id);
    }
  }
}

/// The largest id of a stored entry; nullopt when no entry is stored. Reads only the last id
/// of each sorted list. O(rows + higher-order entries).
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

/// How many ids `for_each_stored_id` passes. O(rows + higher-order entries).
[[nodiscard]] inline std::size_t num_stored_ids(const Expression& e) {
  std::size_t n = e.linear_part().size();
  if (e.quadratic_part()) {
    for (const TwoVarTerm& row : e.quadratic_part()->adj()) n += 2 * row.neighborhood.size();
  }
  if (e.higher_order_part()) {
    for (const HigherOrder::Entry entry : e.higher_order_part()->iter_contrib()) {
      n += entry.ids.size();
    }
  }
  return n;
}

/// `VariableNotExisting` (the id in decimal, as `VarRef::check_living` words it) for the first
/// stored id that `env` does not hold.
[[nodiscard]] inline Status check_stored_ids(const Environment& env, const Expression& e) {
  std::optional<VarId> missing;
  for_each_stored_id(e, [&](VarId id) {
    if (!missing && env.find(id) == nullptr) missing = id;
  });
  if (missing) return fail(ErrorKind::VariableNotExisting, std::to_string(*missing));
  return {};
}

}  // namespace zelkmodel::core::ops::utils
