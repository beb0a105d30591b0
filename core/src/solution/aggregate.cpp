// Merging duplicate rows of a solution in place.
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

// Fails unless the lists that may differ from the rows reach `row`, the last row to remove.
Status lists_reach(const Solution& s, std::size_t row) {
  return internal::each_free_list(s, [row](std::size_t length, std::string_view list) -> Status {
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

// The columns, all of `rows` values, as the duplicate finder reads them.
internal::RowTable row_table(const ColumnMap& columns, std::size_t rows) {
  internal::RowTable table;
  table.rows = rows;
  for (const auto& [name, column] : columns) {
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

}  // namespace

Status Solution::aggregate() {
  if (columns_.empty()) return {};
  const std::size_t rows = num_rows();
  internal::RowTable table = row_table(columns_, rows);
  CancelPoll poll;
  table.poll = &poll;
  const std::vector<std::size_t> first = internal::find_duplicates(table);
  if (poll.stopped()) return interrupted();

  std::optional<std::size_t> last_removed;
  for (std::size_t r = 0; r < rows; ++r) {
    if (first[r] != r) last_removed = r;
  }
  if (!last_removed) return {};
  // Every list must reach the last row to remove before anything changes.
  if (Status st = lists_reach(*this, *last_removed); !st) return st;

  // The total of the counts fits, so no partial sum can wrap.
  for (std::size_t r = 0; r < rows; ++r) {
    if (first[r] != r) counts_[first[r]] += counts_[r];
  }
  const std::vector<std::size_t> kept = kept_rows(first);
  compact(counts_, kept, rows);
  for (auto it = columns_.begin(); it != columns_.end(); ++it) {
    it.value().visit_storage([&](auto& values) { compact(values, kept, rows); });
  }
  for (auto it = constraints_.begin(); it != constraints_.end(); ++it) {
    compact(it.value(), kept, rows);
  }
  for (auto it = variable_bounds_.begin(); it != variable_bounds_.end(); ++it) {
    compact(it.value(), kept, rows);
  }
  if (raw_energies_) compact(*raw_energies_, kept, rows);
  if (obj_values_) compact(*obj_values_, kept, rows);
  if (feasible_) compact(*feasible_, kept, rows);
  return {};
}

}  // namespace zelkmodel::core
