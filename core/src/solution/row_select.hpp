// row_select.hpp: taking the entries of per-row lists at chosen rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace zelkmodel::core::internal {

/// The positions where `mask` is true, ascending.
inline std::vector<std::size_t> true_positions(const std::vector<bool>& mask) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i]) out.push_back(i);
  }
  return out;
}

/// The entries of `list` at `rows` (ascending), as far as the list reaches, in order.
template <class List>
List taken(const List& list, std::span<const std::size_t> rows) {
  const auto reach = std::lower_bound(rows.begin(), rows.end(), list.size());
  List out(static_cast<std::size_t>(reach - rows.begin()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = list[rows[i]];
  return out;
}

}  // namespace zelkmodel::core::internal
