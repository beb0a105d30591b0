// Merging duplicate rows of a solution in place.
#include <limits>

#include "solution/duplicate_finder.hpp"
#include "solution/row_lists.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

// The rows that survive: those below `first.size()` that are their own first occurrence,
// then every row beyond (a longer list keeps its surplus entries).
std::vector<std::size_t> kept_rows(std::span<const std::size_t> first) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == i) kept.push_back(i);
  }
  return kept;
}

// Keeps the entries of `kept`, then those beyond `rows`, in order. In place: kept[w] >= w.
template <class List>
void compact(List& list, std::span<const std::size_t> kept, std::size_t rows) {
  const std::size_t n = list.size();
  std::size_t w = 0;
  for (const std::size_t k : kept) {
    if (k >= n) break;
    list[w++] = list[k];
  }
  for (std::size_t i = rows; i < n; ++i) list[w++] = list[i];
  list.resize(w);
}

// Fails unless every per-row list reaches `row`, the last row to remove.
Status lists_reach(const Solution& s, std::size_t row) {
  return internal::each_row_list(s, [row](std::size_t length, std::string_view list) -> Status {
    if (row < length) return {};
    std::string msg = "cannot remove row ";
    types::append_integer(msg, static_cast<std::uint64_t>(row));
    msg += ": ";
    msg += list;
    msg += " has ";
    types::append_integer(msg, static_cast<std::uint64_t>(length));
    msg += " entries";
    return fail(ErrorKind::Computation, std::move(msg));
  });
}

// The columns as the duplicate finder reads them, or a failure when one is shorter than the
// rows.
Result<internal::RowTable> row_table(const ColumnMap& columns, std::size_t rows) {
  internal::RowTable table;
  table.rows = rows;
  for (const auto& [name, column] : columns) {
    if (column.size() < rows) {
      std::string msg = "column '" + name + "' has ";
      types::append_integer(msg, static_cast<std::uint64_t>(column.size()));
      msg += " values for ";
      types::append_integer(msg, static_cast<std::uint64_t>(rows));
      msg += " rows";
      return fail(ErrorKind::Computation, std::move(msg));
    }
    column.visit_stored([&table]<class T>(std::span<const T> stored) {
      if constexpr (std::same_as<T, double>) {
        table.floats.push_back(stored);
      } else {
        table.bytes.emplace_back(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                 stored.size());
      }
    });
  }
  return table;
}

// Fails unless the counts add up to at most 2^64 - 1: then no sum of counts can wrap.
Status check_count_total(std::span<const std::uint64_t> counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t c : counts) {
    if (c > std::numeric_limits<std::uint64_t>::max() - total) {
      return fail(ErrorKind::Computation, "the counts add up to more than 18446744073709551615");
    }
    total += c;
  }
  return {};
}

}  // namespace

Status Solution::aggregate() {
  if (Status st = check_count_total(counts); !st) return st;
  if (columns.empty()) return {};
  const std::size_t rows = num_rows();
  Result<internal::RowTable> table = row_table(columns, rows);
  if (!table) return std::unexpected(std::move(table.error()));
  CancelPoll poll;
  table->poll = &poll;
  const std::vector<std::size_t> first = internal::find_duplicates(*table);
  if (poll.stopped()) return interrupted();

  std::optional<std::size_t> last_removed;
  for (std::size_t r = 0; r < rows; ++r) {
    if (first[r] != r) last_removed = r;
  }
  if (!last_removed) return {};
  // Every list must reach the last row to remove before anything changes.
  if (Status st = lists_reach(*this, *last_removed); !st) return st;

  // The total fits, so no partial sum can wrap.
  for (std::size_t r = 0; r < rows; ++r) {
    if (first[r] != r) counts[first[r]] += counts[r];
  }
  const std::vector<std::size_t> kept = kept_rows(first);
  compact(counts, kept, rows);
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    it.value().visit_storage([&](auto& values) { compact(values, kept, rows); });
  }
  for (auto it = constraints.begin(); it != constraints.end(); ++it) {
    compact(it.value(), kept, rows);
  }
  for (auto it = variable_bounds.begin(); it != variable_bounds.end(); ++it) {
    compact(it.value(), kept, rows);
  }
  if (raw_energies) compact(*raw_energies, kept, rows);
  if (obj_values) compact(*obj_values, kept, rows);
  if (feasible) compact(*feasible, kept, rows);
  return {};
}

}  // namespace zelkmodel::core
