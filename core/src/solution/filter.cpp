// Selecting rows of a solution by a mask.
#include <algorithm>

#include "solution/row_select.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

// An absent list stays absent; it isn't turned into an empty one, so callers can still tell "not
// recorded" from "no rows selected".
template <class T>
std::optional<std::vector<T>> taken(const std::optional<std::vector<T>>& list,
                                    std::span<const std::size_t> rows) {
  if (!list) return std::nullopt;
  return internal::taken(*list, rows);
}

// Each named flag list is cut down by the same positions. Names stay in the map even when no row
// is selected, leaving them with empty lists.
ResultMap taken(const ResultMap& map, std::span<const std::size_t> rows) {
  ResultMap out;
  out.reserve(map.size());
  for (const auto& [name, flags] : map) out.emplace(name, internal::taken(flags, rows));
  return out;
}

}  // namespace

Result<Solution> Solution::filter_by_mask(const std::vector<bool>& mask) const {
  if (mask.size() != num_rows()) {
    return fail(ErrorKind::Computation, "The mask's length does not match the number of samples");
  }
  // Every list takes the rows the mask selects, as far as it reaches.
  const std::vector<std::size_t> rows = internal::true_positions(mask);
  Solution out;
  out.columns_.reserve(columns_.size());
  // The columns and the per-row lists below use the same `rows`, which keeps their entries lined
  // up.
  for (const auto& [name, column] : columns_) out.columns_.emplace(name, column.take(rows));
  out.counts_ = internal::taken(counts_, rows);
  out.raw_energies_ = taken(raw_energies_, rows);
  out.obj_values_ = taken(obj_values_, rows);
  out.feasible_ = taken(feasible_, rows);
  out.constraints_ = taken(constraints_, rows);
  out.variable_bounds_ = taken(variable_bounds_, rows);
  // Timing and sense belong to the solution as a whole, so the selection leaves them unchanged.
  out.timing_ = timing_;
  out.sense_ = sense_;
  return out;
}

}  // namespace zelkmodel::core
