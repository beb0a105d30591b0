// duplicate_finder.hpp: finds the rows of a column table that repeat an earlier row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::core::internal {

/// The columns of a table as the finder reads them, each holding at least `rows` values:
/// byte columns (Binary, and Spin read as its bits) and float columns (Integer, Real).
struct RowTable {
  std::vector<std::span<const std::uint8_t>> bytes;
  std::vector<std::span<const double>> floats;
  std::size_t rows = 0;
  /// Asked once per block of rows when set; once it stops, the finder returns no rows.
  CancelPoll* poll = nullptr;

  /// The words of one packed row: the byte columns eight to a word, then one word per float
  /// column.
  [[nodiscard]] std::size_t width() const noexcept {
    return (bytes.size() + 7) / 8 + floats.size();
  }
};

/// Writes row `row` packed, `table.width()` words, to `out`: the byte columns eight to a
/// word (the first of each eight in the lowest byte), then each float column's bit pattern
/// with every NaN as one pattern. So packed rows are equal exactly when every column holds
/// the same value in both rows, -0.0 differing from 0.0 and NaN equal to NaN.
void pack_row(const RowTable& table, std::size_t row, std::uint64_t* out);

/// Writes a hash of each row in [begin, end) to out[row - begin]. Equal rows must hash
/// equally.
using RowHasher = void (*)(const RowTable& table, std::size_t begin, std::size_t end,
                           std::uint64_t* out);

/// The hash `find_duplicates` uses: the packed words of each row mixed in order, computed a
/// word at a time over a block of rows, column by column, without packing the rows.
void hash_rows(const RowTable& table, std::size_t begin, std::size_t end, std::uint64_t* out);

/// For each row r of the table, the first row equal to it (r itself for a first
/// occurrence). Rows are hashed once, a block at a time; a row is packed only to confirm a
/// candidate of equal hash, and a first occurrence once it serves as a candidate. No
/// allocation per row. O(rows x width) expected.
[[nodiscard]] std::vector<std::size_t> find_duplicates(const RowTable& table);

/// `find_duplicates` with another hash; tests use it to force collisions.
[[nodiscard]] std::vector<std::size_t> find_duplicates_with(const RowTable& table,
                                                            RowHasher hasher);

}  // namespace zelkmodel::core::internal
