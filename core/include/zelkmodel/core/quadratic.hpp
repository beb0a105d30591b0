// quadratic.hpp: the quadratic terms of an expression, as id-sorted rows of id-sorted columns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/internal/one_or_many.hpp"
#include "zelkmodel/core/neighborhood.hpp"

namespace zelkmodel::core {

/// One row: the row id and its columns with their coefficients.
struct TwoVarTerm {
  VarId idx;
  Neighborhood neighborhood;
};

/// Quadratic coefficients. The product of ids i and j is stored once, in row min(i, j) at
/// column max(i, j) (a square (i, i) at row i, column i), so every column id of a row is at
/// least the row id. Rows (`adj`) are in strictly ascending row id, columns likewise.
///
/// Zero and NaN rules: `add` and the merges ignore coefficients equal to 0.0 and create rows
/// only for entries they store; a sum that reaches 0.0 stays stored; NaN is stored like any
/// value. One row is held inline, so a store of one row of one entry allocates nothing.
/// Rows without entries may exist (write access by row, `clean`, the raw builders) and
/// contribute no term. Equality reads absent entries as 0.0, so a stored 0.0 equals absence.
///
/// Additions in any order cost amortised O(log rows + log row): a term whose row is not above
/// the last row waits in a buffer when its row is not stored or the buffer already holds
/// terms; each row buffers its own columns likewise (see `Neighborhood`); every other
/// operation, reads included, first folds the buffer. The result is always that of
/// adding the terms one by one: the same rows, entries, orders and floats.
///
/// Invalidation: adding a row (write access, `add`, the merges, the raw builders) invalidates
/// references and iterators to rows, also when a later read is what stores the added rows;
/// adding an entry to a row invalidates that row's entry iterators. `clean` and scaling by
/// zero invalidate everything below the row list or all.
///
/// NOTE: reads fold the buffers, so a const store may change its storage; like every read of
/// the stores, they must not run concurrently with another use of the same store.
class Quadratic {
 public:
  Quadratic() = default;

  /// Adds `bias` at the pair (i, j); ignored when `bias` is 0.0. Amortised O(1) when pairs
  /// arrive in ascending (row, column) order, else amortised O(log rows + log row).
  void add(VarId i, VarId j, double bias) { add_at(std::min(i, j), std::max(i, j), bias); }
  /// The rows in ascending row id.
  [[nodiscard]] std::span<const TwoVarTerm> adj() const { return rows(); }
  /// Removes every entry whose coefficient is 0.0 from every row; rows left empty stay.
  void clean();
  /// Binary search for the row `row` among the rows.
  [[nodiscard]] SearchResult find(VarId row) const;
  /// The row `row`, or a shared empty row when absent. O(log rows).
  [[nodiscard]] const Neighborhood& index(VarId row) const;
  /// The coefficient of the pair (i, j) in either order, `kDefaultBias` when absent.
  /// O(log rows + log row).
  [[nodiscard]] double index(VarId i, VarId j) const;
  /// The row `row`, inserted empty in order when absent.
  [[nodiscard]] Neighborhood& index_mut(VarId row);
  /// The coefficient of the pair (i, j), row and column inserted (with 0.0) when absent.
  [[nodiscard]] double& index_mut(VarId i, VarId j);
  /// Raw builder: inserts an empty row at list position `position` (at most `num_rows()`),
  /// where `row` keeps the row ids strictly ascending (asserted in debug builds).
  void insert_empty(std::size_t position, VarId row);
  /// Whether no coefficient of any row differs from 0.0.
  [[nodiscard]] bool is_zero() const;
  /// Heap bytes held, rows included.
  [[nodiscard]] std::size_t nbytes() const;
  /// Flips the sign of every coefficient; keeps every row and entry.
  void negate();
  /// Number of rows, rows without entries included.
  [[nodiscard]] std::size_t num_rows() const { return rows().size(); }
  /// Number of stored entries over all rows.
  [[nodiscard]] std::size_t num_terms() const;
  /// Raw builder: appends an empty row, `row` above the last row (asserted in debug builds).
  void push_back_empty(VarId row);

  /// Adds each entry of `other` whose coefficient is not 0.0 at its (row, column), as `add`
  /// would one by one: row by row for a store of much fewer rows, else in one merge pass over
  /// the rows. `other` may be this store.
  /// NOTE: entries of 0.0 are skipped, creating nothing here, unlike
  /// `HigherOrder::operator+=`, which adds them.
  Quadratic& operator+=(const Quadratic& other);
  /// Adds each entry of `other` negated, with the zero rule of `+=` (0.0 entries skipped).
  Quadratic& operator-=(const Quadratic& other);
  /// Multiplies every coefficient; a factor equal to 0.0 removes every row.
  Quadratic& operator*=(double factor);
  friend Quadratic operator*(Quadratic q, double factor) { return std::move(q *= factor); }
  friend Quadratic operator-(Quadratic q) {
    q.negate();
    return q;
  }
  /// Every entry of each side equals the other side's read access at its pair (absent reads
  /// 0.0; rows without entries do not matter; NaN equals nothing). O(n + m).
  friend bool operator==(const Quadratic& a, const Quadratic& b);

  /// Debug text: "Quadratic { adj: [TwoVarTerm { idx: .., neighborhood: .. }, ...] }".
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  // A buffered addition at (row, column).
  struct PairTerm {
    VarId row;
    VarId column;
    double bias;
  };

  using Store = internal::OneOrMany<TwoVarTerm, PairTerm>;

  // `add` with the row and column already ordered (merges pass rows as stored).
  void add_at(VarId row, VarId column, double bias);
  template <bool kNegate>
  void merge(const Quadratic& other);
  // The stored row `row` of the sorted rows, without folding; nullptr when absent.
  [[nodiscard]] Neighborhood* stored_row(VarId row);
  // The rows with the buffer folded in; as a vector, moved to the heap block if inline.
  std::span<const TwoVarTerm> rows() const {
    return rows_.folded([this] { fold(); });
  }
  std::span<TwoVarTerm> rows_mut() {
    return rows_.folded([this] { fold(); });
  }
  std::vector<TwoVarTerm>& rows_vector() {
    return rows_.folded_heap([this] { fold(); });
  }
  void fold() const;

  // The sorted rows, and the buffered additions in arrival order (none 0.0), the latter only
  // in the heap block. An addition goes to the buffer when its row is not above the last
  // sorted row and either the buffer is not empty or the row is not stored; until the next
  // fold, the sorted rows gain rows only by appending above the last row. So each row's
  // additions since its last direct change are all in the buffer, in order, and the fold
  // adds them to the row after what it holds. Both change under const reads (the fold).
  mutable Store rows_;
};

}  // namespace zelkmodel::core
