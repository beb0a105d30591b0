#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "sol/row_data.hpp"
#include "zelkmodel/io/solution_text.hpp"

namespace zelkmodel::io {
namespace {

// The sort keys of one row with its index, gathered once so the merges read memory in order.
// A value that cannot be compared is NaN (floats) or marked unknown.
struct RowKey {
  double obj;
  double raw;
  std::uint64_t count;
  std::size_t row;
  bool count_known;
  signed char feasible;  // 1 feasible, 0 infeasible, -1 unknown
};

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Whether row key `a` goes strictly before `b`: the first key that tells them apart decides.
bool goes_before(const RowKey& a, const RowKey& b) {
  if (a.feasible >= 0 && b.feasible >= 0 && a.feasible != b.feasible) return a.feasible > 0;
  if (a.obj > b.obj) return true;
  if (a.obj < b.obj) return false;
  if (a.raw > b.raw) return true;
  if (a.raw < b.raw) return false;
  return a.count_known && b.count_known && a.count > b.count;
}

// Rows are counted on the poll in blocks: a row's key and its share of a merge pass cost a
// few instructions each.
constexpr std::size_t kPollRows = 1024;

bool stop(RenderPoll* poll, std::size_t rows) { return poll != nullptr && poll->cancelled(rows); }

std::vector<RowKey> gather_keys(const core::Solution& s, std::size_t n, RenderPoll* poll) {
  // Both kinds of value rank larger-first once Minimize values are negated.
  const double sign = s.sense() == core::Sense::Minimize ? -1.0 : 1.0;
  std::vector<RowKey> keys(n);
  for (std::size_t row = 0; row < n; ++row) {
    if (row % kPollRows == 0 && stop(poll, std::min(kPollRows, n - row))) return {};
    RowKey& k = keys[row];
    const double* obj = sol::entry(s.obj_values(), row);
    const double* raw = sol::entry(s.raw_energies(), row);
    const std::uint64_t* count = sol::entry(s.counts(), row);
    const std::optional<bool> feasible = sol::flag(s.feasible(), row);
    k.obj = obj != nullptr ? sign * *obj : kNoValue;
    k.raw = raw != nullptr ? sign * *raw : kNoValue;
    k.count = count != nullptr ? *count : 0;
    k.count_known = count != nullptr;
    k.feasible = feasible ? static_cast<signed char>(*feasible) : -1;
    k.row = row;
  }
  return keys;
}

// Stable: a row moves ahead of another only when it goes strictly before it, so the result
// is fixed even though the comparison is not transitive across fall-throughs.
void insertion_sort(RowKey* first, RowKey* last) {
  for (RowKey* i = first + 1; i < last; ++i) {
    const RowKey key = *i;
    RowKey* j = i;
    for (; j > first && goes_before(key, *(j - 1)); --j) *j = *(j - 1);
    *j = key;
  }
}

void merge_runs(const RowKey* left, const RowKey* mid, const RowKey* right, RowKey* out) {
  const RowKey* a = left;
  const RowKey* b = mid;
  while (a < mid && b < right) *out++ = goes_before(*b, *a) ? *b++ : *a++;
  out = std::copy(a, mid, out);
  std::copy(b, right, out);
}

constexpr std::size_t kRun = 32;

}  // namespace

std::vector<std::size_t> row_order(const core::Solution& solution, RenderPoll* poll) {
  const std::size_t n = solution.num_rows();
  std::vector<RowKey> keys = gather_keys(solution, n, poll);
  if (keys.size() != n) return {};
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    if (lo % kPollRows == 0 && stop(poll, std::min(kPollRows, n - lo))) return {};
    insertion_sort(keys.data() + lo, keys.data() + std::min(n, lo + kRun));
  }
  std::vector<RowKey> buffer(n > kRun ? n : 0);
  RowKey* from = keys.data();
  RowKey* to = buffer.data();
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      if (stop(poll, std::min(2 * width, n - lo))) return {};
      const std::size_t mid = std::min(n, lo + width);
      const std::size_t hi = std::min(n, lo + 2 * width);
      merge_runs(from + lo, from + mid, from + hi, to + lo);
    }
    std::swap(from, to);
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = from[i].row;
  return order;
}

}  // namespace zelkmodel::io
