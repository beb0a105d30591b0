// row_lists.hpp: the per-row lists of a solution that may differ from its rows.
#pragma once

#include <string_view>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core::internal {

/// Calls `check(length, what)` for the counts, then the raw energies and the objective
/// values when present ("counts", "raw_energies", "obj_values"): with columns, the only
/// lists the shape lets differ from the rows. Returns the first failure.
template <class Check>
Status each_free_list(const Solution& s, Check&& check) {
  if (Status st = check(s.counts().size(), std::string_view("counts")); !st) return st;
  if (s.raw_energies()) {
    if (Status st = check(s.raw_energies()->size(), std::string_view("raw_energies")); !st) {
      return st;
    }
  }
  if (s.obj_values()) {
    if (Status st = check(s.obj_values()->size(), std::string_view("obj_values")); !st) {
      return st;
    }
  }
  return {};
}

}  // namespace zelkmodel::core::internal
