// row_lists.hpp: the per-row lists of a solution besides its columns, walked in one order.
#pragma once

#include <string>
#include <string_view>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core::internal {

/// Calls `check(length, what)` for the counts, each present optional list and every list of
/// the two result maps, in that order ("counts", "raw_energies", "obj_values", "feasible",
/// "the results of constraint '{}'", "the bound results of '{}'"); returns the first
/// failure.
template <class Check>
Status each_row_list(const Solution& s, Check&& check) {
  if (Status st = check(s.counts.size(), std::string_view("counts")); !st) return st;
  if (s.raw_energies) {
    if (Status st = check(s.raw_energies->size(), std::string_view("raw_energies")); !st) {
      return st;
    }
  }
  if (s.obj_values) {
    if (Status st = check(s.obj_values->size(), std::string_view("obj_values")); !st) return st;
  }
  if (s.feasible) {
    if (Status st = check(s.feasible->size(), std::string_view("feasible")); !st) return st;
  }
  for (const auto& [name, flags] : s.constraints) {
    const std::string what = "the results of constraint '" + name + "'";
    if (Status st = check(flags.size(), std::string_view(what)); !st) return st;
  }
  for (const auto& [name, flags] : s.variable_bounds) {
    const std::string what = "the bound results of '" + name + "'";
    if (Status st = check(flags.size(), std::string_view(what)); !st) return st;
  }
  return {};
}

}  // namespace zelkmodel::core::internal
