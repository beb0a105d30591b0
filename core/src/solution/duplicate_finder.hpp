// duplicate_finder.hpp: finds the rows of a column table that repeat an earlier row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelkmodel::core::internal {

/// The columns of a table as the finder reads them, each holding at least `rows` values:
/// byte columns (Binary, and Spin read as its bits) and float columns (Integer, Real).
struct RowTable {
  std::vector<std::span<const std::uint8_t>> bytes;
  std::vector<std::span<const double>> floats;
  std::size_t rows = 0;

  /// The words of one packed row: the byte columns eight to a word, then one word per float
  /// column.
  [[nodiscard]] std::size_t width() const noexcept { return (bytes.size() + 7) / 8 + floats.size(); }
};

/// Writes rows [begin, end) packed, row after row, `table.width()` words each, to `out`.
/// A float is packed as its bit pattern with every NaN as one pattern, so packed rows are
/// equal exactly when every column holds the same value in both rows, -0.0 differing from
/// 0.0 and NaN equal to NaN.
void pack_rows(const RowTable& table, std::size_t begin, std::size_t end, std::uint64_t* out);

/// A hash of one packed row of `width` words. Equal rows must hash equally.
using RowHasher = std::uint64_t (*)(const std::uint64_t* row, std::size_t width);

/// The hash `find_duplicates` uses.
[[nodiscard]] std::uint64_t hash_row(const std::uint64_t* row, std::size_t width) noexcept;

/// For each row r of the table, the first row equal to it (r itself for a first
/// occurrence). Each row is packed and hashed once, a block of rows at a time, with no
/// allocation per row. O(rows x width) expected.
[[nodiscard]] std::vector<std::size_t> find_duplicates(const RowTable& table);

/// `find_duplicates` with another hash; tests use it to force collisions.
[[nodiscard]] std::vector<std::size_t> find_duplicates_with(const RowTable& table,
                                                            RowHasher hasher);

}  // namespace zelkmodel::core::internal
