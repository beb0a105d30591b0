// duplicate_finder.hpp: finds the rows of a column table that repeat an earlier row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelkmodel::core::internal {

/// For each row r below `rows`, the first row equal to it (r itself for a first
/// occurrence). Rows are equal when every column holds the same bit pattern, all NaNs being
/// one value (so -0.0 differs from 0.0). Precondition: every column has at least `rows`
/// values. O(rows x columns) expected.
std::vector<std::size_t> find_duplicates(std::span<const std::span<const double>> columns,
                                         std::size_t rows);

/// Writes a hash of each row in [begin, end) to out[row]. Equal rows must hash equally.
using RowHasher = void (*)(std::span<const std::span<const double>> columns, std::size_t begin,
                           std::size_t end, std::span<std::uint64_t> out);

/// The hash `find_duplicates` uses.
void hash_rows(std::span<const std::span<const double>> columns, std::size_t begin, std::size_t end,
               std::span<std::uint64_t> out);

/// `find_duplicates` with another hash; tests use it to force collisions.
std::vector<std::size_t> find_duplicates_with(std::span<const std::span<const double>> columns,
                                              std::size_t rows, RowHasher hasher);

}  // namespace zelkmodel::core::internal
