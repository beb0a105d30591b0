// sort_by_id_internal.hpp: the stable sort by a 32-bit id that the term stores use to fold
// terms arriving in any order into their sorted form.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core::internal {

/// Sorts `items` by `key(item)` (a `VarId`), keeping the input order of equal keys, so the
/// terms of one id can be summed in arrival order afterwards. O(n): a least-significant-digit
/// radix sort over 11-bit digits that skips the digits above the largest key (at most three
/// passes); short inputs take a comparison sort.
template <class T, class Key>
void stable_sort_by_id(std::vector<T>& items, Key key) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  const auto less = [&key](const T& a, const T& b) { return key(a) < key(b); };
  if (std::ranges::is_sorted(items, less)) return;
  if (items.size() < 256) {
    std::ranges::stable_sort(items, less);
    return;
  }
  VarId max_id = 0;
  for (const T& t : items) max_id = std::max(max_id, key(t));
  std::vector<T> scratch(items.size());
  for (unsigned shift = 0; shift < 32 && (max_id >> shift) != 0; shift += kDigitBits) {
    std::array<std::size_t, kBuckets> start{};
    for (const T& t : items) ++start[(key(t) >> shift) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (const T& t : items) scratch[start[(key(t) >> shift) & (kBuckets - 1)]++] = t;
    items.swap(scratch);
  }
}

}  // namespace zelkmodel::core::internal
