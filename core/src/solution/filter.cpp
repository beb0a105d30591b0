// Selecting rows of a solution by a mask.
#include <algorithm>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

// The entries at the positions below both lengths where the mask is true, in order.
template <class List>
List filtered(const List& list, const std::vector<bool>& mask) {
  const std::size_t n = std::min(list.size(), mask.size());
  List out;
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i]) out.push_back(list[i]);
  }
  return out;
}

template <class T>
std::optional<std::vector<T>> filtered(const std::optional<std::vector<T>>& list,
                                       const std::vector<bool>& mask) {
  if (!list) return std::nullopt;
  return filtered(*list, mask);
}

ResultMap filtered(const ResultMap& map, const std::vector<bool>& mask) {
  ResultMap out;
  out.reserve(map.size());
  for (const auto& [name, flags] : map) out.emplace(name, filtered(flags, mask));
  return out;
}

}  // namespace

Result<Solution> Solution::filter_by_mask(const std::vector<bool>& mask) const {
  if (mask.size() != num_rows()) {
    return fail(ErrorKind::Computation, "The mask's length does not match the number of samples");
  }
  Solution out;
  out.columns.reserve(columns.size());
  for (const auto& [name, column] : columns) out.columns.emplace(name, column.filter_by_mask(mask));
  out.counts = filtered(counts, mask);
  out.raw_energies = filtered(raw_energies, mask);
  out.obj_values = filtered(obj_values, mask);
  out.feasible = filtered(feasible, mask);
  out.constraints = filtered(constraints, mask);
  out.variable_bounds = filtered(variable_bounds, mask);
  out.timing = timing;
  out.sense = sense;
  return out;
}

}  // namespace zelkmodel::core
