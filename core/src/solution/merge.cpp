// Joining solutions of one sense into one.
#include <algorithm>
#include <type_traits>
#include <variant>

#include "solution/row_check.hpp"
#include "solution/row_lists.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

// Fails unless the lists that may differ from the rows have one entry per row: appending a
// ragged solution would shift every later row against its per-row data. A solution without
// columns has no rows to misalign.
Status check_aligned(const Solution& s) {
  if (s.columns().empty()) return {};
  const std::size_t rows = s.num_rows();
  // Passed to `each_free_list` to be applied to the lists; for example, 3 entries against 5 rows
  // fails with a message naming the list and both numbers.
  auto check = [rows](std::size_t length, std::string_view list) -> Status {
    if (length == rows) return {};
    std::string msg = "cannot merge: ";
    msg += list;
    msg += " has ";
    types::append_integer(msg, static_cast<std::uint64_t>(length));
    msg += " entries for ";
    types::append_integer(msg, static_cast<std::uint64_t>(rows));
    msg += " rows";
    return std::unexpected(ZelkModelError(ErrorKind::Computation, std::move(msg)));
  };
  return internal::each_free_list(s, check);
}

template <class Map>
bool same_names(const Map& a, const Map& b) {
  // Keys are unique within a map, so equal sizes plus every name of `b` found in `a` means the two
  // name sets are identical. Values are not compared.
  return a.size() == b.size() &&
         std::ranges::all_of(b, [&a](const auto& entry) { return a.contains(entry.first); });
}

ZelkModelError unsupported(std::string_view what) {
  return ZelkModelError(ErrorKind::UnsupportedOperation,
                        "solutions with different " + std::string(what) + " cannot be merged.");
}

// An empty result map means no such results: like an absent optional list, it empties the
// merged map for good.
Status append_results(ResultMap& merged, const ResultMap& next, std::string_view what) {
  if (merged.empty()) return {};
  if (next.empty()) {
    merged.clear();
    return {};
  }
  // Names are compared before anything is appended, so the `at` below can't miss and no flag list
  // grows without the others.
  if (!same_names(merged, next)) return std::unexpected(unsupported(what));
  for (const auto& [name, flags] : next) {
    std::vector<bool>& into = merged.at(name);
    into.insert(into.end(), flags.begin(), flags.end());
  }
  return {};
}

// The merged list survives only if every solution has one. Once it is reset, neither branch brings
// it back: with values in the first and third solutions but not in the second, the result has
// none.
template <class T>
void append_optional(std::optional<std::vector<T>>& merged,
                     const std::optional<std::vector<T>>& next) {
  if (!next) {
    merged.reset();
  } else if (merged) {
    merged->insert(merged->end(), next->begin(), next->end());
  }
}

// Timing is kept only if both sides have it. The merged span runs from the earliest start to the
// latest end, gaps included: 10 to 20 joined with 15 to 30 gives 10 to 30. The `qpu` part is more
// lenient: two are added, and a single one is kept as it is.
void merge_timing(std::optional<Timing>& merged, const std::optional<Timing>& next) {
  if (!merged || !next) {
    merged.reset();
    return;
  }
  merged->start = std::min(merged->start, next->start);
  merged->end = std::max(merged->end, next->end);
  if (merged->qpu && next->qpu) {
    *merged->qpu += *next->qpu;
  } else if (next->qpu) {
    merged->qpu = next->qpu;
  }
}

}  // namespace

// Appends each column of `next` to the column of the same name, whatever order the two maps hold
// them in. A kind mismatch can be found after earlier columns have already grown, so after a
// failure this object must not be used; `merge_many` then drops its local copy.
Status Solution::append_columns(const Solution& next) {
  if (!same_names(columns_, next.columns_)) return std::unexpected(unsupported("columns"));
  for (const auto& [name, column] : next.columns_) {
    // The name check above guarantees a match, so `value()` has something to return.
    Column& into = columns_.find(name).value();
    if (into.kind() != column.kind()) {
      return fail(ErrorKind::Dtype, std::string(kind_word(column.kind())));
    }
    // The visitor is compiled for every pairing of storage types, and the `if constexpr` gives a
    // body only to pairs of one type. A mixed pair would append nothing and report nothing, which
    // is why kinds are compared first.
    std::visit(
        [](auto& to, const auto& from) {
          if constexpr (std::is_same_v<std::decay_t<decltype(to)>, std::decay_t<decltype(from)>>) {
            to.values_.insert(to.values_.end(), from.values_.begin(), from.values_.end());
          }
        },
        into.storage_, column.storage_);
  }
  return {};
}

// Copies the first solution and appends the others in the order given, then checks the counts and
// aggregates once at the end. On error or interruption the partly built copy is discarded and the
// inputs stay as they were.
Result<Solution> Solution::merge_many(std::span<const Solution> solutions) {
  if (solutions.empty()) return Solution::empty();
  // The first solution is checked here because the loop only checks the ones after it.
  if (Status st = check_aligned(solutions.front()); !st) return std::unexpected(st.error());
  Solution merged = solutions.front();
  CancelPoll poll;
  for (const Solution& next : solutions.subspan(1)) {
    // The poll is charged rows times columns plus one, so 1000 rows of 4 columns count as 5000.
    if (poll.cancelled(next.num_rows() * (next.columns_.size() + 1))) return interrupted();
    if (next.sense_ != merged.sense_) {
      return fail(ErrorKind::UnsupportedOperation,
                  "solutions with different sense cannot be merged.");
    }
    if (Status st = check_aligned(next); !st) return std::unexpected(st.error());
    if (Status st = merged.append_columns(next); !st) return std::unexpected(st.error());
    if (Status st = append_results(merged.constraints_, next.constraints_, "constraint results");
        !st) {
      return std::unexpected(st.error());
    }
    if (Status st = append_results(merged.variable_bounds_, next.variable_bounds_,
                                   "variable bound results");
        !st) {
      return std::unexpected(st.error());
    }
    merged.counts_.insert(merged.counts_.end(), next.counts_.begin(), next.counts_.end());
    append_optional(merged.raw_energies_, next.raw_energies_);
    append_optional(merged.obj_values_, next.obj_values_);
    append_optional(merged.feasible_, next.feasible_);
    merge_timing(merged.timing_, next.timing_);
  }
  // The check needs the joined counts of all solutions, so it runs after the loop, and before
  // `aggregate` works on them.
  if (Status st = internal::check_count_total(merged.counts_); !st) {
    return std::unexpected(st.error());
  }
  // Also reached when the span holds a single solution, so that one is aggregated too.
  if (Status st = merged.aggregate(); !st) return std::unexpected(st.error());
  return merged;
}

}  // namespace zelkmodel::core
