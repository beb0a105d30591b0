/*
 * Reads one row of a solution, looking values up again on each call through the stored pointer and
 * row. An absent list gives nothing, while a list too short for the row stops as an internal
 * fault; two local helpers draw that line, one for plain lists and one for flags kept by name.
 */
#include "zelkmodel/core/result_view.hpp"

#include "solution/row_check.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

template <class T>
std::optional<T> optional_entry(const std::optional<std::vector<T>>& list, std::size_t row,
                                std::string_view what) {
  if (!list) return std::nullopt;
  internal::check_row(row, list->size(), what);
  return static_cast<T>((*list)[row]);
}

std::optional<RowFlags> row_flags(const ResultMap& map, std::size_t row, std::string_view kind) {
  // An empty map counts as no results, so the caller gets nothing rather than an empty set.
  if (map.empty()) return std::nullopt;
  RowFlags out;
  out.reserve(map.size());
  for (const auto& [name, flags] : map) {
    // Row 5 of 3 flags under c1 reads: row 5 is beyond the end of the results of constraint 'c1'
    // (length 3).
    internal::check_row(row, flags.size(), std::string(kind) + " '" + name + "'");
    out.emplace(name, flags[row]);
  }
  return out;
}

}  // namespace

double ResultView::operator[](std::string_view name) const { return (*solution_)[row_, name]; }

std::uint64_t ResultView::count() const {
  internal::check_row(row_, solution_->counts().size(), "counts");
  return solution_->counts()[row_];
}

std::optional<double> ResultView::raw_energy() const {
  return optional_entry(solution_->raw_energies(), row_, "raw_energies");
}

std::optional<double> ResultView::obj_value() const {
  return optional_entry(solution_->obj_values(), row_, "obj_values");
}

std::optional<bool> ResultView::feasible() const {
  return optional_entry(solution_->feasible(), row_, "feasible");
}

std::optional<RowFlags> ResultView::constraints() const {
  return row_flags(solution_->constraints(), row_, "the results of constraint");
}

std::optional<RowFlags> ResultView::variable_bounds() const {
  return row_flags(solution_->variable_bounds(), row_, "the bound results of");
}

}  // namespace zelkmodel::core
