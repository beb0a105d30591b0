// polled_sort.hpp: a stable sort of a long list that asks the cancellation check as it goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::core {

/// Sorts [first, last) stably by `less`, as std::stable_sort does: runs of 16384 elements
/// first, then merges of neighbouring runs, counting each run and merge in `poll` as one unit
/// per element. False when the poll answered stop; the elements are then in some order.
/// O(n log n); the largest step is one merge of all of them.
template <std::random_access_iterator It, class Less>
[[nodiscard]] bool polled_stable_sort(It first, It last, Less less, CancelPoll& poll) {
  constexpr std::ptrdiff_t kRun = std::ptrdiff_t{1} << 14;
  const std::ptrdiff_t n = last - first;
  for (std::ptrdiff_t at = 0; at < n; at += kRun) {
    const std::ptrdiff_t end = std::min(n, at + kRun);
    std::stable_sort(first + at, first + end, less);
    if (poll.cancelled(static_cast<std::uint64_t>(end - at))) return false;
  }
  for (std::ptrdiff_t width = kRun; width < n; width *= 2) {
    for (std::ptrdiff_t at = 0; at + width < n; at += 2 * width) {
      const std::ptrdiff_t end = std::min(n, at + 2 * width);
      std::inplace_merge(first + at, first + at + width, first + end, less);
      if (poll.cancelled(static_cast<std::uint64_t>(end - at))) return false;
    }
  }
  return true;
}

}  // namespace zelkmodel::core
