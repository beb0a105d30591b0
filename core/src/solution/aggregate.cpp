// Merging duplicate rows of a solution in place.
#include "solution/duplicate_finder.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

// Drops the entries i < first.size() with first[i] != i, keeping the order of the others
// (entries beyond the rows of a longer list included). One pass.
template <class List>
void compact(List& list, std::span<const std::size_t> first) {
  const std::size_t n = list.size();
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < first.size() && first[i] != i) continue;
    if (w != i) list[w] = list[i];
    ++w;
  }
  list.resize(w);
}

ZelkModelError too_short(std::size_t row, std::string_view list, std::size_t length) {
  std::string msg = "cannot remove row ";
  types::append_integer(msg, static_cast<std::uint64_t>(row));
  msg += ": ";
  msg += list;
  msg += " has ";
  types::append_integer(msg, static_cast<std::uint64_t>(length));
  msg += " entries";
  return ZelkModelError(ErrorKind::Computation, std::move(msg));
}

// Fails unless every per-row list reaches `row`, the last row to remove.
Status lists_reach(const Solution& s, std::size_t row) {
  auto check = [row](std::size_t length, std::string_view list) -> Status {
    if (row < length) return {};
    return std::unexpected(too_short(row, list, length));
  };
  if (Status st = check(s.counts.size(), "counts"); !st) return st;
  if (s.raw_energies) {
    if (Status st = check(s.raw_energies->size(), "raw_energies"); !st) return st;
  }
  if (s.obj_values) {
    if (Status st = check(s.obj_values->size(), "obj_values"); !st) return st;
  }
  if (s.feasible) {
    if (Status st = check(s.feasible->size(), "feasible"); !st) return st;
  }
  for (const auto& [name, flags] : s.constraints) {
    if (Status st = check(flags.size(), "the results of constraint '" + name + "'"); !st) return st;
  }
  for (const auto& [name, flags] : s.variable_bounds) {
    if (Status st = check(flags.size(), "the bound results of '" + name + "'"); !st) return st;
  }
  return {};
}

// The columns as spans, or a failure when one is shorter than the rows.
Result<std::vector<std::span<const double>>> column_spans(const ColumnMap& columns,
                                                          std::size_t rows) {
  std::vector<std::span<const double>> spans;
  spans.reserve(columns.size());
  for (const auto& [name, column] : columns) {
    if (column.size() < rows) {
      std::string msg = "column '" + name + "' has ";
      types::append_integer(msg, static_cast<std::uint64_t>(column.size()));
      msg += " values for ";
      types::append_integer(msg, static_cast<std::uint64_t>(rows));
      msg += " rows";
      return fail(ErrorKind::Computation, std::move(msg));
    }
    spans.push_back(column.values());
  }
  return spans;
}

}  // namespace

Status Solution::aggregate() {
  if (columns.empty()) return {};
  const std::size_t rows = num_rows();
  Result<std::vector<std::span<const double>>> spans = column_spans(columns, rows);
  if (!spans) return std::unexpected(std::move(spans.error()));
  const std::vector<std::size_t> first = internal::find_duplicates(*spans, rows);

  std::optional<std::size_t> last_removed;
  for (std::size_t r = 0; r < rows; ++r) {
    if (first[r] != r) last_removed = r;
  }
  if (!last_removed) return {};
  // Every list must reach the last row to remove before anything changes.
  if (Status st = lists_reach(*this, *last_removed); !st) return st;

  for (std::size_t r = 0; r < rows; ++r) {
    if (first[r] != r) counts[first[r]] += counts[r];
  }
  compact(counts, first);
  for (auto it = columns.begin(); it != columns.end(); ++it) compact(it.value().storage(), first);
  for (auto it = constraints.begin(); it != constraints.end(); ++it) compact(it.value(), first);
  for (auto it = variable_bounds.begin(); it != variable_bounds.end(); ++it) {
    compact(it.value(), first);
  }
  if (raw_energies) compact(*raw_energies, first);
  if (obj_values) compact(*obj_values, first);
  if (feasible) compact(*feasible, first);
  return {};
}

}  // namespace zelkmodel::core
