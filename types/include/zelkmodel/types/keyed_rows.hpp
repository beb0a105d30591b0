// keyed_rows.hpp: the compile-time check of a table indexed by an enumeration.
#pragma once

#include <array>
#include <cstddef>

namespace zelkmodel::types {

/// Whether row i of `rows` has key i for every i, the key being the member `Key` points to
/// (an enumeration numbered from 0). A table read by position states it beside its rows:
///   static_assert(rows_keyed_in_order<&Row::kind>(kRows));
/// so that a missing or misplaced row fails to compile instead of lending its neighbour's
/// value. Pair it with a check of `rows.size()` to catch missing rows at the end.
template <auto Key, class Row, std::size_t N>
[[nodiscard]] constexpr bool rows_keyed_in_order(const std::array<Row, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].*Key) != i) return false;
  }
  return true;
}

}  // namespace zelkmodel::types
