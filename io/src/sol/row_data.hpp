// row_data.hpp: per-row reads of a solution's lists for the texts. Lists are open fields and
// may be shorter than the number of rows; a missing entry reads as unknown, never out of
// range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/core/column.hpp"
#include "zelkmodel/types/keyed_rows.hpp"

namespace zelkmodel::io::sol {

/// Entry `row` of `list`, or nullptr when the list is absent or too short.
template <class T>
[[nodiscard]] const T* entry(const std::optional<std::vector<T>>& list, std::size_t row) {
  return list && row < list->size() ? &(*list)[row] : nullptr;
}
[[nodiscard]] inline const std::uint64_t* entry(const std::vector<std::uint64_t>& list,
                                                std::size_t row) {
  return row < list.size() ? &list[row] : nullptr;
}
/// Flag `row` of `list`, or nullopt when absent or too short.
[[nodiscard]] inline std::optional<bool> flag(const std::vector<bool>& list, std::size_t row) {
  return row < list.size() ? std::optional<bool>(list[row]) : std::nullopt;
}
[[nodiscard]] inline std::optional<bool> flag(const std::optional<std::vector<bool>>& list,
                                              std::size_t row) {
  return list ? flag(*list, row) : std::nullopt;
}

/// The cell of `column` at `row`, right-aligned to `width`; "?" past a short column.
/// Integer and real cells are formatted for `cell_len` characters.
[[nodiscard]] std::string value_cell(const core::Column& column, std::size_t row,
                                     std::uint64_t width, std::uint64_t cell_len);

/// The least width of the value cells of one column kind, in each layout: `in_columns` where
/// each variable is a table column (`print_columns`), `in_rows` where each is a line
/// (`print_rows`). Only Binary differs: a Binary table column is as wide as its header and
/// cells need, while a Binary line reserves one character.
struct MinCellWidth {
  core::ColKind kind;
  std::uint64_t in_columns;
  std::uint64_t in_rows;
};
inline constexpr std::array<MinCellWidth, 4> kMinCellWidths = {{
    {core::ColKind::Binary, 0, 1},
    {core::ColKind::Spin, 2, 2},
    {core::ColKind::Integer, 2, 2},
    {core::ColKind::Real, 4, 4},
}};
static_assert(types::rows_keyed_in_order<&MinCellWidth::kind>(kMinCellWidths));

/// The row of `kind` in `kMinCellWidths`.
[[nodiscard]] inline const MinCellWidth& min_cell_width(core::ColKind kind) {
  return kMinCellWidths[static_cast<std::size_t>(kind)];
}

}  // namespace zelkmodel::io::sol
